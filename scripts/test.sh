#!/usr/bin/env bash
# Builds the suite and runs every test.
#   scripts/test.sh              Release build in build/
#   scripts/test.sh --sanitize   AddressSanitizer + UndefinedBehaviorSanitizer build in build-asan/
#   scripts/test.sh --tsan       ThreadSanitizer build in build-tsan/ of what runs on several
#                                threads (the codecs' work areas, the converters' recode
#                                pipeline) and only their tests
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh

build_dir=build
extra=()
targets=()
tests=()
case "${1:-}" in
  --sanitize)
    build_dir=build-asan
    extra=(-DORVBBS_SANITIZE=ON -DORVBBS_BENCH=OFF)
    ;;
  --tsan)
    build_dir=build-tsan
    extra=(-DORVBBS_TSAN=ON -DORVBBS_BENCH=OFF)
    targets=(--target lzss_test recode_pipeline_test converters_threads_test up21to30 up33to40
             mksample)
    tests=(-R 'LzssWork|RecodePipeline|RecodeThreads|ConvertersOnThreads')
    ;;
esac

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "${extra[@]}" >/dev/null
cmake --build "$build_dir" "${targets[@]}"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:abort_on_error=1
ctest --test-dir "$build_dir" --output-on-failure -j"$(nproc)" "${tests[@]}"
