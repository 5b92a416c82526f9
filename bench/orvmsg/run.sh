#!/bin/bash
# ORVMSG side by side with its yardsticks on the same generated base.
#
#   run.sh ORVMSG MKSAMPLE DECODE_TEXTS [SIZE_MB]
#
# Builds a sample installation whose message base is about SIZE_MB (default
# 1024) with mksample, then times, best of three warm runs:
#   export   orvmsg export -o DIR (mbox, every conference; DIR on /dev/shm
#            so that the disk's speed does not count) against decode_texts,
#            which reads the same files and decodes the same texts with the
#            codec alone (goal: at most 2 x)
#   list     orvmsg list against cat of every Mnnnn.PTR (goal: at most 1.5 x)
#   list N   orvmsg list N of the largest conference against cat of its
#            Mnnnn.PTR (goal: at most 1.5 x)
# each in wall time and in CPU time (user + system; the figure to trust on a
# busy machine), and orvmsg's peak memory (max RSS) in each (goal: below
# 32 MB whatever the size).
set -euo pipefail

orvmsg=$(realpath "$1")
mksample=$(realpath "$2")
decode_texts=$(realpath "$3")
size_mb=${4:-1024}

work=$(mktemp -d /tmp/bench-orvmsg.XXXXXX)
out=$(mktemp -d /dev/shm/bench-orvmsg.XXXXXX)
trap 'rm -rf "$work" "$out"' EXIT
main="$work/c/BBS"
export ORVBBS_DRIVE_C="$work/c" LC_ALL=C TZ=UTC
unset ORVBBS_CHARSET

# About 1.9 KB of message base per message at 2400 text bytes on average.
messages=$((size_mb * 1024 * 1024 / 1900))
"$mksample" "$main" --conferences 40 --messages "$messages" --users 500 --areas 20 \
  --text-bytes 2400 > /dev/null

source "$(dirname "$0")/../timing.sh"

largest=$(cd "$main/MWORK" && ls -S M*.PTR | head -1)
conference=$((10#${largest:1:4}))

clear_out() { rm -rf "$out/mbox"; }
run_export() { (cd "$main" && "$orvmsg" export -o "$out/mbox"); }
run_decode() { "$decode_texts" "$main/MWORK" > /dev/null; }
run_list() { (cd "$main" && "$orvmsg" list > /dev/null); }
run_cat_headers() { cat "$main"/MWORK/M*.PTR > /dev/null; }
run_list_n() { (cd "$main" && "$orvmsg" list "$conference" > /dev/null); }
run_cat_one() { cat "$main/MWORK/$largest" > /dev/null; }
peak_kb() { (cd "$main" && /usr/bin/time -f %M "$@" > /dev/null) 2>&1 | tail -1; }

run_export  # warms the cache and checks that the export works
read -r texts text_bytes < <("$decode_texts" "$main/MWORK")
# compare NAME COMMAND_A COMMAND_B [--before FUNCTION]: one line, wall and CPU.
compare() {
  local name=$1 a=$2 b=$3 goal=$4
  shift 4
  local wall_a wall_b cpu_a cpu_b
  wall_a=$(best_ms "$@" "$a"); wall_b=$(best_ms "$b")
  cpu_a=$(best_cpu_ms "$@" "$a"); cpu_b=$(best_cpu_ms "$b")
  printf '%-8s wall %6s / %6s ms = %s   CPU %6s / %6s ms = %s   (goal <= %s)\n' "$name" \
    "$wall_a" "$wall_b" "$(ratio "$wall_a" "$wall_b")" "$cpu_a" "$cpu_b" "$(ratio "$cpu_a" "$cpu_b")" "$goal"
}
echo "base: $messages messages, MWORK $(du -sm "$main/MWORK" | cut -f1) MB; $texts texts, $((text_bytes / 1048576)) MB decoded; mbox $(du -sm "$out/mbox" | cut -f1) MB"
echo "orvmsg / yardstick (export: decode_texts; list: cat M*.PTR; list $conference: cat $largest)"
compare export run_export run_decode 2 --before clear_out
compare list run_list run_cat_headers 1.5
compare "list $conference" run_list_n run_cat_one 1.5
clear_out
export_kb=$(peak_kb "$orvmsg" export -o "$out/mbox")
list_kb=$(peak_kb "$orvmsg" list)
list_n_kb=$(peak_kb "$orvmsg" list "$conference")
echo "peak memory (max RSS): export ${export_kb} KB, list ${list_kb} KB, list $conference ${list_n_kb} KB   (goal < 32768 KB)"
