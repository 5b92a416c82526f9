#!/bin/bash
# ORVCHECK side by side with cat on the same files.
#
#   run.sh ORVCHECK MKSAMPLE [SIZE_MB]
#
# Builds a sample installation whose message base is about SIZE_MB (default
# 2048) with mksample, then times, best of three warm runs, orvcheck checking
# it and `cat` reading the same files (every file of the installation) to
# /dev/null. Reports both times, the ratio (goal: at most 1.5) and
# orvcheck's peak memory (max RSS; goal: below 32 MB, whatever the size).
set -euo pipefail

orvcheck=$(realpath "$1")
mksample=$(realpath "$2")
size_mb=${3:-2048}

work=$(mktemp -d /tmp/bench-orvcheck.XXXXXX)
trap 'rm -rf "$work"' EXIT
main="$work/c/BBS"
export ORVBBS_DRIVE_C="$work/c"

# About 1.9 KB of message base per message at 2400 text bytes on average.
messages=$((size_mb * 1024 * 1024 / 1900))
"$mksample" "$main" --conferences 40 --messages "$messages" --users 500 --areas 20 \
  --text-bytes 2400 > /dev/null

source "$(dirname "$0")/../timing.sh"

status=0
(cd "$main" && "$orvcheck" > "$work/report") || status=$?
if [[ $status -ne 0 ]]; then
  echo "orvcheck found problems in the sample (status $status):" >&2
  head "$work/report" >&2
  exit 1
fi

run_orvcheck() { (cd "$main" && "$orvcheck" > /dev/null); }
run_cat() { find "$main" -type f -exec cat {} + > /dev/null; }

base_mb=$(du -sm "$main/MWORK" | cut -f1)
orvcheck_ms=$(best_ms run_orvcheck)
cat_ms=$(best_ms run_cat)
rss_kb=$( (cd "$main" && /usr/bin/time -f %M "$orvcheck" > /dev/null) 2>&1 | tail -1)

echo "installation: $messages messages, MWORK $base_mb MB"
echo "orvcheck: ${orvcheck_ms} ms   cat: ${cat_ms} ms"
echo "ratio orvcheck/cat: $(ratio "$orvcheck_ms" "$cat_ms")   (goal <= 1.5)"
echo "orvcheck peak memory (max RSS): ${rss_kb} KB   (goal < 32768 KB)"
