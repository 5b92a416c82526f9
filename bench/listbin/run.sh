#!/bin/bash
# LISTBIN side by side with cat on the same generated file lists.
#
#   run.sh LISTBIN [AREAS] [LINES_PER_AREA]
#
# Builds an installation of AREAS file areas with LINES_PER_AREA list lines
# each (one line in three a continuation), then times, best of three runs,
# listbin building FILES.BIN and `cat` copying the same lists into one file.
# listbin syncs FILES.BIN to the disk before it replaces the old one, so cat
# is timed twice: plain, and with its output synced the same way. Reports
# the times, the ratios and listbin's peak memory (max RSS), which must not
# grow with the size of the lists.
set -euo pipefail

listbin=$(realpath "$1")
areas=${2:-100}
lines=${3:-20000}

work=$(mktemp -d /tmp/bench-listbin.XXXXXX)
trap 'rm -rf "$work"' EXIT
main="$work/c/BBS"
mkdir -p "$main/MWORK" "$main/FILES"

perl -e 'print pack("a256", "C:\\BBS\\")' > "$main/SYSDAT2.DAT"
perl -e 'for my $k (1..$ARGV[0]) {
           print pack("x6 a203 a303 x768", "Area $k", sprintf("C:\\BBS\\FILES\\AREA%04d.LST", $k));
         }' "$areas" > "$main/MWORK/FAREA.DAT"
for ((k = 1; k <= areas; k++)); do
  awk -v n="$lines" -v k="$k" 'BEGIN {
    for (i = 1; i <= n; i++) {
      if (i % 3 == 0) printf "                          continued description of the file %d\r\n", i
      else printf "FILE%05d.ZIP  %7d  01-%02d-95  Area %d file, a description of some length\r\n", i, i * 37, i % 28 + 1, k
    }
  }' > "$main/FILES/$(printf 'AREA%04d.LST' "$k")"
done

source "$(dirname "$0")/../timing.sh"

run_listbin() { (cd "$main" && ORVBBS_DRIVE_C="$work/c" "$listbin" > /dev/null); }
run_cat() { cat "$main"/FILES/*.LST > "$work/cat.out"; }
run_cat_synced() { run_cat && sync "$work/cat.out"; }

list_mb=$(du -sm "$main/FILES" | cut -f1)
listbin_ms=$(best_ms run_listbin)
cat_ms=$(best_ms run_cat)
cat_synced_ms=$(best_ms run_cat_synced)
rss_kb=$( (cd "$main" && ORVBBS_DRIVE_C="$work/c" /usr/bin/time -f %M "$listbin" > /dev/null) 2>&1 | tail -1)

echo "lists: $areas areas x $lines lines ($list_mb MB); FILES.BIN $(du -m "$main/MWORK/FILES.BIN" | cut -f1) MB"
echo "listbin: ${listbin_ms} ms   cat: ${cat_ms} ms   cat + sync: ${cat_synced_ms} ms"
echo "ratio listbin/cat: $(ratio "$listbin_ms" "$cat_ms")   listbin/(cat + sync): $(ratio "$listbin_ms" "$cat_synced_ms")"
echo "listbin peak memory (max RSS): ${rss_kb} KB"
