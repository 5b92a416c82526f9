#!/bin/bash
# CTLTOVAR side by side with cp on the same generated display files.
#
#   run.sh CTLTOVAR [PAIRS]
#
# Builds one directory of PAIRS small display files with their .ANS twins
# (control codes sprinkled through the text; one name in four in lower case,
# so that both the exact and the case-insensitive lookups are exercised), then
# times, best of three runs, ctltovar converting all of them headless and `cp`
# copying the same files. Every run starts from a fresh copy of the generated
# files (not timed). ctltovar syncs the disk before it replaces the display
# files, so cp is timed twice: plain, and followed by a sync of the disk.
set -euo pipefail

ctltovar=$(realpath "$1")
pairs=${2:-10000}

work=$(mktemp -d /tmp/bench-ctltovar.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir "$work/pristine"

perl -e '
  my ($dir, $pairs) = @ARGV;
  my @codes = map { chr } (2, 3, 4, 5, 6, 14, 15, 16);
  for my $k (1 .. $pairs) {
    my $base = sprintf("D%07d", $k);
    $base = lc $base if $k % 4 == 0;
    my $text = "";
    for my $line (1 .. 12) {
      $text .= "\x1b[1;3" . ($line % 8) . "m" if $line % 3 == 0;
      $text .= "Line $line of display file $k " . $codes[($k + $line) % 8] . " some words\r\n";
    }
    for my $ext ($k % 4 == 0 ? ("bbs", "ans") : ("BBS", "ANS")) {
      open(my $out, ">", "$dir/$base.$ext") or die "$dir/$base.$ext: $!";
      binmode $out;
      print $out $text, "\x1a";
      close $out;
    }
  }' "$work/pristine" "$pairs"

source "$(dirname "$0")/../timing.sh"

fresh_copy() {
  rm -rf "$work/run" "$work/copy"
  cp -r "$work/pristine" "$work/run"
}
run_ctltovar() { (cd "$work/run" && ORVBBS_UI=headless "$ctltovar" < /dev/null > /dev/null); }
run_cp() { cp -r "$work/pristine" "$work/copy"; }
run_cp_synced() { run_cp && sync -f "$work/copy"; }

ctltovar_ms=$(best_ms --before fresh_copy run_ctltovar)
converted=$(find "$work/run" -iname '*.bb$' -o -iname '*.an$' | wc -l)
cp_ms=$(best_ms --before fresh_copy run_cp)
cp_synced_ms=$(best_ms --before fresh_copy run_cp_synced)

echo "display files: $pairs .BBS/.ANS pairs in one directory ($((2 * pairs)) files, $converted converted)"
echo "ctltovar: ${ctltovar_ms} ms   cp: ${cp_ms} ms   cp + sync: ${cp_synced_ms} ms"
echo "ratio ctltovar/cp: $(ratio "$ctltovar_ms" "$cp_ms")   ctltovar/(cp + sync): $(ratio "$ctltovar_ms" "$cp_synced_ms")"
