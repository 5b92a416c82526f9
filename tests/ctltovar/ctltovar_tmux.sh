#!/bin/sh
# Smoke test of ctltovar in a real terminal: while it converts a few hundred
# display files, the banner and both titled panes with the old and the new
# text are on the screen; when it ends, the terminal is given back.
set -eu
export LC_ALL=C.UTF-8
bin=${ORVBBS_BIN:?}
work=$(mktemp -d /tmp/ctltovar-tmux-XXXXXX)
# A tmux server of this test's own, so that tests running in parallel never share one.
tmux() { command tmux -S "$work/tmux.sock" "$@"; }
session="ctltovar-$$"
cleanup() { tmux kill-server 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

# Many lines of text with control codes, so that the run lasts a moment.
mkdir "$work/display"
awk -v dir="$work/display" 'BEGIN {
  for (n = 0; n < 300; n++) {
    file = dir "/F" n ".BBS"
    for (l = 0; l < 400; l++) printf "File %d line %d \002 more text\020 and more text to fill the line\r\n", n, l > file
    close(file)
  }
}'

# No interactive shell: the pane shows only the program and then its status.
# The program's process id is kept so that it can be held while a look is taken.
tmux new-session -d -s "$session" -x 80 -y 25 \
  "cd '$work/display' && sh -c 'echo \$\$ >\"$work/pid\"; exec \"$bin/ctltovar\"'; echo EXIT=\$?; sleep 600"

screen=""
# The screen is presented while the work goes on, so a capture may fall
# between two updates; it passes when one capture shows everything.
panes_ok() {
  printf '%s\n' "$screen" | grep -q 'OrvBBS Control Code to @-Variable Converter 1.0' &&
  printf '%s\n' "$screen" | sed -n 1p | grep -q '^▒*$' &&
  printf '%s\n' "$screen" | sed -n 8p | grep -q '^▒▒▒┌─*─ Old: F[0-9]*\.BBS ─*─┐▒▒▒$' &&
  printf '%s\n' "$screen" | sed -n 17p | grep -q '^▒▒▒┌─*─ New: F[0-9]*\.BBS ─*─┐▒▒▒$' &&
  # The lines wrap where the last one ended, so the words of a line may fall
  # on two rows: each pane is checked for its own glyphs and variables.
  printf '%s\n' "$screen" | sed -n 9,13p | grep -q 'line [0-9]* ☻ more' &&
  printf '%s\n' "$screen" | sed -n 9,13p | grep -q '► and' &&
  printf '%s\n' "$screen" | sed -n 18,22p | grep -q 'line [0-9]* @MOREOFF@ more' &&
  printf '%s\n' "$screen" | sed -n 18,22p | grep -q '@MORE@ and'
}
# Each look holds the program (SIGSTOP) while tmux takes in what it wrote
# and the pane is captured, so that on a busy machine the run cannot end
# between two looks.
look() {
  program=$(cat "$work/pid" 2>/dev/null || true)
  [ -n "$program" ] && kill -STOP "$program" 2>/dev/null
  sleep 0.02
  screen=$(tmux capture-pane -p -t "$session")
  [ -n "$program" ] && kill -CONT "$program" 2>/dev/null
  return 0
}
seen=no
tries=0
while [ $tries -lt 1000 ]; do
  look
  if panes_ok; then seen=yes; break; fi
  printf '%s' "$screen" | grep -q 'EXIT=' && break
  tries=$((tries + 1))
  sleep 0.02
done
fail() { echo "FAIL: $1"; printf '%s\n' "$screen"; exit 1; }
[ $seen = yes ] || fail "the banner and both panes were never seen"
printf '%s\n' "$screen"

tries=0
while [ $tries -lt 1500 ]; do
  screen=$(tmux capture-pane -p -t "$session")
  printf '%s' "$screen" | grep -q 'EXIT=' && break
  tries=$((tries + 1))
  sleep 0.02
done
printf '%s\n' "$screen" | grep -q 'EXIT=0' || fail "program did not end with status 0"
printf '%s\n' "$screen" | grep -q 'Old:' && fail "screen not restored"
# The converted files are listed once the screen is given back.
printf '%s\n' "$screen" | grep -q '^Converted F99[.]BBS (previous version kept as F99[.]BB\$)$' ||
  fail "converted files not listed after the screen"
[ -f "$work/display/F299.BB\$" ] || fail "last file not converted"
grep -q '@MOREOFF@' "$work/display/F0.BBS" || fail "first file not converted"
echo "ctltovar tmux smoke test passed"
