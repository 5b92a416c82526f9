#!/usr/bin/env bash
# The /R last-read pass against a durable copy of USERS.SUP, side by side.
#
#   bench/orvpack/last_read_vs_cp.sh [USERSxCONFERENCES ...]
#
# For each size (default 1000x200 10000x200 10922x1000; 20,000 messages and
# 3 file areas each) builds a sample installation with mksample and measures,
# each step on a fresh copy with the page cache warm and nothing dirty, every
# step ROUNDS times (default 3) interleaved, the fastest counting:
#   cp USERS.SUP && sync      the durable copy of the user file
#   the pass, reset           orvpack_last_read_bench: one change per
#   the pass, kept places     conference, applied in one pass (/R, and /R
#                             --keep-last-read), fdatasync included
# Goal: each pass <= 3 x the copy. For the first size of 10,000 users or more
# it also times whole runs, `orvpack` and `orvpack /R`, on the same base.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${ORVBBS_BUILD:-$here/../../build}"
bin="$build/bin"
pass_bench="$bin/orvpack_last_read_bench"
[[ -x "$bin/orvpack" && -x "$bin/mksample" && -x "$pass_bench" ]] ||
  { echo "build orvpack, mksample and orvpack_last_read_bench first ($build)"; exit 1; }
sizes=("$@")
[[ ${#sizes[@]} -gt 0 ]] || sizes=(1000x200 10000x200 10922x1000)
work="$(mktemp -d "${TMPDIR:-/tmp}/last-read-bench-XXXXXX")"
trap 'rm -rf "$work"' EXIT
export ORVBBS_DRIVE_C="$work" ORVBBS_UI=headless TZ=UTC

timed() { /usr/bin/time -f "%e %M" -o "$work/time" "$@"; }
# The wall time of a command in seconds, to the tenth of a millisecond (the
# copy of a small USERS.SUP takes a few milliseconds).
wall_seconds() {
  local start end
  start=$(date +%s%N)
  "$@"
  end=$(date +%s%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", (b - a) / 1e9 }'
}
seconds() { awk '{print $1}' "$work/time"; }
best() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b + 0 < a + 0) ? b : a }'; }
fresh() {
  rm -rf "$work/BBS" "$work/COPY"
  cp -r "$work/BASE" "$work/BBS"
  cat "$work"/BBS/MWORK/* >/dev/null
  sync
}

whole_done=
printf '%-11s %9s %10s %10s %10s %9s %9s\n' size USERS.SUP "cp+sync s" "reset s" "kept s" "reset/cp" "kept/cp"
for size in "${sizes[@]}"; do
  users="${size%x*}" conferences="${size#*x}"
  rm -rf "$work/BASE"
  "$bin/mksample" "$work/BASE" --users "$users" --conferences "$conferences" \
    --messages 20000 >/dev/null
  sup_mb=$(awk -v b="$(stat -c %s "$work/BASE/MWORK/USERS.SUP")" 'BEGIN { printf "%.1fMB", b / 1e6 }')
  cp_s= reset_s= kept_s= all_s= all_r_s= rss_kb=0
  whole=
  if [[ -z "$whole_done" && "$users" -ge 10000 ]]; then whole=1; whole_done=1; fi
  for _ in $(seq 1 "${ROUNDS:-3}"); do
    fresh
    cp_s=$(best "$cp_s" "$(wall_seconds sh -c "cp '$work/BBS/MWORK/USERS.SUP' '$work/COPY' && sync")")
    fresh; reset_s=$(best "$reset_s" "$("$pass_bench" "$work/BBS")")
    fresh; kept_s=$(best "$kept_s" "$("$pass_bench" "$work/BBS" --keep-last-read)")
    if [[ -n "$whole" ]]; then
      fresh; (cd "$work/BBS" && timed "$bin/orvpack" </dev/null >/dev/null); all_s=$(best "$all_s" "$(seconds)")
      fresh; (cd "$work/BBS" && timed "$bin/orvpack" /R </dev/null >/dev/null); all_r_s=$(best "$all_r_s" "$(seconds)")
      rss_kb=$(awk '{print $2}' "$work/time")
    fi
  done
  awk -v s="$size" -v m="$sup_mb" -v c="$cp_s" -v r="$reset_s" -v k="$kept_s" 'BEGIN {
    printf "%-11s %9s %10.3f %10.3f %10.3f %9.2f %9.2f\n", s, m, c, r, k, r / c, k / c }'
  if [[ -n "$whole" ]]; then
    echo "  whole base $size: orvpack ${all_s} s, orvpack /R ${all_r_s} s, max RSS $((rss_kb / 1024)) MB"
  fi
done
