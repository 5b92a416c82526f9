#!/bin/sh
# uidemo without a terminal: keys from stdin, the final screen in the dump,
# nothing but its own report on stdout.
set -eu
bin=${ORVBBS_BIN:?}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$bin/uidemo" --help > "$work/help" || fail "--help status"
grep -q '^Usage: uidemo' "$work/help" || fail "--help text"
for arg in -h '/?' --version; do
  "$bin/uidemo" "$arg" > /dev/null || fail "$arg status"
done

# Right arrow, then Enter: the second button (No).
printf '\033[C\r' | ORVBBS_SCREEN_DUMP="$work/dump" "$bin/uidemo" > "$work/out" 2> "$work/err" \
  || fail "status $?"
[ "$(cat "$work/out")" = "uidemo: the message box returned 78" ] || fail "stdout: $(cat "$work/out")"
[ ! -s "$work/err" ] || fail "stderr: $(cat "$work/err")"
[ "$(wc -l < "$work/dump")" -eq 25 ] || fail "dump has $(wc -l < "$work/dump") lines"
grep -q 'The message box returned 78\.' "$work/dump" || fail "dump lacks the result"
grep -q 'OrvBBS screen library demo' "$work/dump" || fail "dump lacks the title"

# The same with the terminal variable set and stdin a file: still headless.
printf 'y' > "$work/keys"
ORVBBS_UI=headless TERM=xterm "$bin/uidemo" < "$work/keys" > "$work/out" || fail "status $?"
[ "$(cat "$work/out")" = "uidemo: the message box returned 89" ] || fail "stdout: $(cat "$work/out")"

# No input at all: the box reads Esc and the program ends by itself.
ORVBBS_SCREEN_DUMP="$work/dump" "$bin/uidemo" < /dev/null > "$work/out" || fail "status $?"
[ "$(cat "$work/out")" = "uidemo: the message box returned 27" ] || fail "stdout: $(cat "$work/out")"
grep -q 'The message box returned 27\.' "$work/dump" || fail "dump lacks the result"
echo "ok"
