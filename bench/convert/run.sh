#!/usr/bin/env bash
# UP33TO40 and UP21TO30 on all cores, each side by side in one run on the
# same generated base.
#
# UP33TO40:
#   - against itself on one thread (ORVBBS_THREADS=1): wall time one / all;
#   - against the plain LZSS coding of the same texts on one thread, divided
#     by the cores (lzss_texts): up33to40's wall time / (coding time / cores),
#     1.0 meaning the file work is wholly hidden behind the coding; and, as
#     wall time on a machine shared with other work mostly measures the
#     neighbours, up33to40's CPU time / the coding's CPU time beside it.
# UP21TO30: against itself on one thread, on a release 2.1 base of about
# half that size (its texts are stored plain).
# For each converter both runs must write the same files and print the same
# report (but for its heading line, which names the time and the directory).
#
#   bench/convert/run.sh [BASE_MB] [WORK_DIR]
#
# Builds a release 3.3 installation of about BASE_MB (default 500) with
# mksample, and a 2.1 one. Each conversion runs on a fresh copy with the page
# cache warm and nothing dirty; best of ROUNDS (default 1) for each, one and
# all cores interleaved.
set -euo pipefail
base_mb="${1:-500}"
work="${2:-$(mktemp -d "${TMPDIR:-/tmp}/convert-bench-XXXXXX")}"
here="$(cd "$(dirname "$0")" && pwd)"
bin="${ORVBBS_BIN:-$here/../../build/bin}"
lzss_texts="$bin/../bench/lzss_texts"
for tool in "$bin/up33to40" "$bin/up21to30" "$bin/mksample" "$lzss_texts"; do
  [[ -x $tool ]] || { echo "build up33to40, up21to30, mksample and lzss_texts first ($tool)"; exit 1; }
done
export ORVBBS_DRIVE_C="$work" ORVBBS_UI=headless
cores=$(nproc)
messages=$(( base_mb * 1000 ))

echo "base: release 3.3, ~${base_mb} MB, ${messages} messages, in $work"
"$bin/mksample" "$work/BASE" --release 3.3 --conferences 40 --messages "$messages" \
  --users 100 --text-bytes 2000 >/dev/null
du -sh "$work/BASE/MWORK"

# Each run works on its own drive C: holding a copy of BASE, so that the main
# directory stored in SYSDAT2.DAT (C:\BASE) is the directory it runs in.
fresh() {  # fresh copy of the base $2 as $work/$1/BASE; warm, nothing dirty
  rm -rf "${work:?}/$1"
  mkdir -p "$work/$1"
  cp -r "$work/$2" "$work/$1/BASE"
  cat "$work/$1"/BASE/MWORK/* >/dev/null
  sync
}
timed() { /usr/bin/time -f "%e %U %S" -o "$work/time" "$@"; }
wall() { awk '{print $1}' "$work/time"; }
cpu() { awk '{print $2 + $3}' "$work/time"; }
best() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b < a) ? b : a }'; }
source "$here/../timing.sh"  # ratio

# one_vs_all CONVERTER BASE: the converter on BASE with ORVBBS_THREADS=1 and
# on all cores, ROUNDS times interleaved; sets one_s, all_s, one_cpu, all_cpu
# (best of each) and checks that both runs wrote and printed the same.
one_vs_all() {
  local converter=$1 base=$2
  one_s= all_s= one_cpu= all_cpu=
  for _ in $(seq 1 "${ROUNDS:-1}"); do
    fresh ONE "$base"
    (cd "$work/ONE/BASE" && ORVBBS_DRIVE_C="$work/ONE" ORVBBS_THREADS=1 timed "$bin/$converter" \
       </dev/null >"$work/one.out")
    one_s=$(best "$one_s" "$(wall)")
    one_cpu=$(best "$one_cpu" "$(cpu)")
    fresh ALL "$base"
    (cd "$work/ALL/BASE" && ORVBBS_DRIVE_C="$work/ALL" timed "$bin/$converter" </dev/null >"$work/all.out")
    all_s=$(best "$all_s" "$(wall)")
    all_cpu=$(best "$all_cpu" "$(cpu)")
  done
  diff -r "$work/ONE/BASE/MWORK" "$work/ALL/BASE/MWORK" >/dev/null ||
    { echo "$converter: the two runs wrote different files" >&2; exit 1; }
  cmp -s <(tail -n +2 "$work/one.out") <(tail -n +2 "$work/all.out") ||
    { echo "$converter: the two runs printed different reports" >&2; exit 1; }
}

one_vs_all up33to40 BASE
read -r texts text_bytes coding_s < <("$lzss_texts" "$work/BASE/MWORK")
echo "texts: $texts, $((text_bytes / 1048576)) MB decoded; cores: $cores"
echo "up33to40 one thread ${one_s} s wall / ${one_cpu} s CPU, all cores ${all_s} s wall / ${all_cpu} s CPU;" \
  "plain LZSS coding ${coding_s} s CPU (one thread)"
echo "all cores / one thread: speed $(ratio "$one_s" "$all_s") x (goal >= 0.85 x cores = $(awk -v c="$cores" 'BEGIN { printf "%.2f", 0.85 * c }'))"
echo "up33to40 / (plain coding / cores): $(ratio "$all_s" "$(awk -v s="$coding_s" -v c="$cores" 'BEGIN { print s / c }')") (goal <= 1.25)"
echo "up33to40 CPU (one thread) / plain coding CPU: $(ratio "$one_cpu" "$coding_s")"

echo "base: release 2.1, ~$((base_mb / 2)) MB, $((messages / 4)) messages"
ORVBBS_DRIVE_C="$work/B21" "$bin/mksample" "$work/B21/BASE" --release 2.1 --conferences 40 \
  --messages "$((messages / 4))" --users 100 --text-bytes 2000 >/dev/null
du -sh "$work/B21/BASE/MWORK"
one_vs_all up21to30 B21/BASE
echo "up21to30 one thread ${one_s} s wall / ${one_cpu} s CPU, all cores ${all_s} s wall / ${all_cpu} s CPU"
echo "up21to30 all cores / one thread: speed $(ratio "$one_s" "$all_s") x (goal >= 1.70 on 2 cores)"
rm -rf "${work:?}/ONE" "${work:?}/ALL"
