#!/bin/sh
# End-to-end: orvcodec round trips of inputs beyond the 16-bit block sizes,
# and clean failures on damaged streams.
set -eu
codec="$ORVBBS_BIN/orvcodec"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

seq 1 40000 | awk '{ print "Line " $1 " of the message, quoting > line " int($1 / 7) }' > "$work/text"
LC_ALL=C awk 'BEGIN { srand(7); for (i = 0; i < 200000; i++) printf "%c", int(rand() * 256) }' \
  > "$work/noise"
[ "$(wc -c < "$work/noise")" -eq 200000 ] || fail "noise input"

for input in text noise; do
  "$codec" lzss-encode < "$work/$input" > "$work/packed"
  "$codec" lzss-decode < "$work/packed" | cmp -s - "$work/$input" || fail "lzss round trip of $input"
  for mode in "" --binary; do
    for dict in 1024 2048 4096; do
      "$codec" implode $mode --dict $dict < "$work/$input" > "$work/packed"
      "$codec" explode < "$work/packed" | cmp -s - "$work/$input" \
        || fail "implode $mode --dict $dict round trip of $input"
    done
  done
done

# The stored examples.
[ "$(printf abc | "$codec" lzss-encode | od -An -tx1 | tr -d ' \n')" = b0d8ac6000 ] \
  || fail "lzss-encode of abc"
[ "$(printf '\001\004\001\377' | "$codec" explode | wc -c)" -eq 0 ] || fail "explode of empty"

# Damaged streams: status 1 and a message, the decodable part still written.
"$codec" implode < "$work/text" | head -c 5000 > "$work/cut"
if "$codec" explode < "$work/cut" > "$work/out" 2> "$work/err"; then fail "explode of a cut stream"; fi
grep -q "damaged implode stream" "$work/err" || fail "explode message"
[ -s "$work/out" ] || fail "explode wrote nothing of a cut stream"
printf '\007\004\001\377' | { if "$codec" explode > /dev/null 2> "$work/err"; then fail "bad mode"; fi; }
grep -q "literal mode" "$work/err" || fail "bad mode message"
"$codec" lzss-encode < "$work/text" | head -c 3000 > "$work/cut"
if "$codec" lzss-decode < "$work/cut" > /dev/null 2> "$work/err"; then fail "lzss-decode of a cut stream"; fi
grep -q "damaged LZSS stream" "$work/err" || fail "lzss-decode message"

# Help and version touch nothing and succeed.
for arg in --help -h /? --version; do
  "$codec" $arg > "$work/out" || fail "$arg status"
  [ -s "$work/out" ] || fail "$arg output"
done
"$codec" explode --binary < /dev/null 2> /dev/null && fail "option of the wrong command accepted"
echo "orvcodec ok"
