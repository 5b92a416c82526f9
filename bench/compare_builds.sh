#!/usr/bin/env bash
# Two builds of the programs side by side: each program's CPU time (user +
# system, best of three, every run on a fresh copy of the same sample
# installation) with the old build and the new one, and the ratio new / old.
# A change meant to leave the speed alone shows ratios near 1.00.
#
#   bench/compare_builds.sh OLD_BIN NEW_BIN [SCALE]
#
# OLD_BIN and NEW_BIN are build/bin directories; SCALE (default 1) multiplies
# the sample sizes (messages, users, file areas). The samples are made with
# NEW_BIN's mksample; the drive C the programs see is the work directory.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/timing.sh"
old="$(cd "${1:?OLD_BIN}" && pwd)"
new="$(cd "${2:?NEW_BIN}" && pwd)"
scale="${3:-1}"
work="$(mktemp -d "${TMPDIR:-/tmp}/compare-builds-XXXXXX")"
trap 'rm -rf "$work"' EXIT
export ORVBBS_DRIVE_C="$work" ORVBBS_UI=headless TZ=UTC

# sample NAME MKSAMPLE_ARGS...: a sample installation made as work/NAME (the
# main directory SYSDAT2.DAT names, C:\NAME) and kept in work/kept.
mkdir "$work/kept"
sample() {
  local name=$1
  shift
  "$new/mksample" "$work/$name" "$@" > /dev/null
  mv "$work/$name" "$work/kept/$name"
}

sample r50 --conferences 40 --messages $((40000 * scale)) --users $((500 * scale)) \
  --areas $((100 * scale))
sample r4x --release 4.x --conferences 40 --messages $((20000 * scale)) --users $((200 * scale))
sample r33 --release 3.3 --conferences 40 --messages $((20000 * scale)) --users $((200 * scale))
sample r21 --release 2.1 --conferences 40 --messages $((20000 * scale)) --users $((200 * scale))

# Each case: its sample, then the command line.
cases=(
  "r50|orvpack"
  "r50|orvpack /R"
  "r50|orvpack --dry-run"
  "r50|orvcheck"
  "r50|listbin"
  "r50|orvmsg list"
  "r50|orvmsg export --format json -o ALL.JSON"
  "r4x|up4xto50"
  "r33|up33to40"
  "r21|up21to30"
)

fresh_copy() {
  rm -rf "${work:?}/$case_sample"
  cp -a "$work/kept/$case_sample" "$work/$case_sample"
}

# run BIN COMMAND ARGS...: the command of BIN in the fresh copy; a run that
# fails leaves its output in work/failed, which stops the comparison.
run() {
  local bin=$1 program=$2 status=0
  shift 2
  (cd "$work/$case_sample" && "$bin/$program" "$@") > "$work/out.txt" 2>&1 || status=$?
  if ((status != 0 && status != 2)); then
    { echo "$bin/$program $* ended with status $status:"; tail -5 "$work/out.txt"; } \
      > "$work/failed"
  fi
}

# measure BIN COMMAND...: the best CPU time in ms, or the end of the comparison.
measure() {
  local ms
  ms=$(best_cpu_ms --before fresh_copy run "$@")
  if [[ -e $work/failed ]]; then
    cat "$work/failed" >&2
    exit 1
  fi
  echo "$ms"
}

printf '| %-46s | %8s | %8s | %9s |\n' "run (sample)" "old ms" "new ms" "new / old"
printf '|%s|%s|%s|%s|\n' "$(printf -- '-%.0s' {1..48})" "----------" "----------" "-----------"
for entry in "${cases[@]}"; do
  case_sample=${entry%%|*}
  read -r -a command <<<"${entry#*|}"
  old_ms=$(measure "$old" "${command[@]}")
  new_ms=$(measure "$new" "${command[@]}")
  printf '| %-46s | %8d | %8d | %9s |\n' "${entry#*|} ($case_sample)" "$old_ms" "$new_ms" \
    "$(ratio "$new_ms" "$old_ms")"
done
