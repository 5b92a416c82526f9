#!/usr/bin/env bash
# ORVPACK against cp, side by side on the same generated base.
#
#   bench/orvpack/pack_vs_cp.sh [SIZE_MB] [WORK_DIR]
#
# Builds a sample installation of about SIZE_MB (default 2100) with mksample
# and measures, each on a fresh copy with the page cache warm and nothing
# dirty (sync before every timed step):
#   cp -r MWORK             the plain copy of the message base
#   cp -r MWORK && sync     the same copy made durable (orvpack fsyncs)
#   orvpack, keeping every message        (headless)
#   orvpack, every 100th message removed  (headless)
#   orvpack, half of the messages removed (headless)
#   orvpack, keeping every message, in a terminal (script(1) gives it a pty)
#   orvpack, half of the messages removed, in a terminal
# and prints the ratios and orvpack's peak memory (max RSS).
set -euo pipefail
size_mb="${1:-2100}"
work="${2:-$(mktemp -d "${TMPDIR:-/tmp}/orvpack-bench-XXXXXX")}"
here="$(cd "$(dirname "$0")" && pwd)"
bin="${ORVBBS_BIN:-$here/../../build/bin}"
[[ -x "$bin/orvpack" && -x "$bin/mksample" ]] || { echo "build orvpack and mksample first ($bin)"; exit 1; }
export ORVBBS_DRIVE_C="$work" ORVBBS_UI=headless TZ=UTC
messages=$(( size_mb * 1000 / 2 ))

echo "base: ~${size_mb} MB, ${messages} messages, in $work"
"$bin/mksample" "$work/BASE" --conferences 20 --messages "$messages" --users 200 --text-bytes 2000 >/dev/null
du -sh "$work/BASE/MWORK"

fresh() {  # fresh copy of the base prepared for mode $1; warm, nothing dirty
  rm -rf "$work/BBS" "$work/COPY"
  cp -r "$work/BASE" "$work/BBS"
  python3 "$here/set_removals.py" "$work/BBS/MWORK" "$1"
  cat "$work"/BBS/MWORK/* >/dev/null
  sync
}
seconds() { awk '{print $1}' "$work/time"; }
cpu_seconds() { awk '{print $3 + $4}' "$work/time"; }  # user + system, children included
timed() { /usr/bin/time -f "%e %M %U %S" -o "$work/time" "$@"; }

best() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b < a) ? b : a }'; }
cp_s= cp_sync_s= keep_s= hundredth_s= half_s= term_s= term_half_s= keep_kb=0 half_kb=0
keep_cpu= hundredth_cpu= half_cpu= term_cpu= term_half_cpu=
in_terminal() { ORVBBS_UI= TERM=xterm-256color timed script -qfec "'$bin/orvpack'" /dev/null >/dev/null; }
# The disk is shared: every step runs ROUNDS times, interleaved, and the
# fastest run of each counts.
for round in $(seq 1 "${ROUNDS:-3}"); do
  fresh keep
  timed cp -r "$work/BBS/MWORK" "$work/COPY"; cp_s=$(best "$cp_s" "$(seconds)")
  rm -rf "$work/COPY"; sync
  timed sh -c "cp -r '$work/BBS/MWORK' '$work/COPY' && sync"; cp_sync_s=$(best "$cp_sync_s" "$(seconds)")

  fresh keep
  (cd "$work/BBS" && timed "$bin/orvpack" </dev/null >/dev/null); keep_s=$(best "$keep_s" "$(seconds)")
  keep_kb=$(best "$keep_kb" "$(awk '{print -$2}' "$work/time")")
  keep_cpu=$(best "$keep_cpu" "$(cpu_seconds)")
  fresh hundredth
  (cd "$work/BBS" && timed "$bin/orvpack" </dev/null >/dev/null); hundredth_s=$(best "$hundredth_s" "$(seconds)")
  hundredth_cpu=$(best "$hundredth_cpu" "$(cpu_seconds)")
  fresh keep
  (cd "$work/BBS" && in_terminal); term_s=$(best "$term_s" "$(seconds)")
  term_cpu=$(best "$term_cpu" "$(cpu_seconds)")
  fresh half
  (cd "$work/BBS" && timed "$bin/orvpack" </dev/null >/dev/null); half_s=$(best "$half_s" "$(seconds)")
  half_kb=$(best "$half_kb" "$(awk '{print -$2}' "$work/time")")
  half_cpu=$(best "$half_cpu" "$(cpu_seconds)")
  fresh half
  (cd "$work/BBS" && in_terminal); term_half_s=$(best "$term_half_s" "$(seconds)")
  term_half_cpu=$(best "$term_half_cpu" "$(cpu_seconds)")
done
keep_kb=$(( -keep_kb )); half_kb=$(( -half_kb ))

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo "cp -r:                 ${cp_s} s"
echo "cp -r && sync:         ${cp_sync_s} s"
echo "orvpack keep all:      ${keep_s} s  max RSS ${keep_kb} KB"
echo "orvpack 1/100 removed: ${hundredth_s} s  (CPU ${hundredth_cpu} s)"
echo "orvpack half removed:  ${half_s} s  max RSS ${half_kb} KB"
echo "orvpack in a terminal: ${term_s} s keep all, ${term_half_s} s half removed"
echo "ratio keep all / cp -r:          $(ratio "$keep_s" "$cp_s")   (goal <= 1.5)"
echo "ratio keep all / cp -r && sync:  $(ratio "$keep_s" "$cp_sync_s")   (goal <= 0.10)"
echo "ratio 1/100 / cp -r && sync:     $(ratio "$hundredth_s" "$cp_sync_s")   (goal <= 0.75)"
echo "ratio half / cp -r:              $(ratio "$half_s" "$cp_s")   (goal < 1)"
echo "ratio half / cp -r && sync:      $(ratio "$half_s" "$cp_sync_s")   (goal <= 0.55)"
echo "ratio terminal / headless:       $(ratio "$term_s" "$keep_s") keep all, $(ratio "$term_half_s" "$half_s") half removed   (goal <= 1.05)"
echo "  in CPU time (user + system):   $(ratio "$term_cpu" "$keep_cpu") keep all, $(ratio "$term_half_cpu" "$half_cpu") half removed"
rm -rf "$work"
