#!/bin/sh
# Smoke test of orvinstall in a real terminal: the whole flow with keys sent
# to tmux, each screen checked with capture-pane.
set -eu
export LC_ALL=C.UTF-8
bin=${ORVBBS_BIN:?}
work=$(mktemp -d /tmp/orvinstall-tmux-XXXXXX)
# A tmux server of this test's own, so that tests running in parallel never share one.
tmux() { command tmux -S "$work/tmux.sock" "$@"; }
session="orvinstall-$$"
cleanup() { tmux kill-server 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

mkdir "$work/dist" "$work/c" "$work/c/BBS"
for name in BOARDSRV.EXE ZXPROT.EXE AREATOOL.EXE ORVPACK.EXE ORVMAN.EXE NDXGEN.EXE \
            LISTBIN.EXE LANGUAGE.001 MAIN.MNU FILES.MNU MESSAGE.MNU SYSOP.MNU LCHAT.BBS FSCREEN.BBS; do
  echo "This is $name" > "$work/dist/$name"
done

screen=""
fail() { echo "FAIL: $1"; printf '%s\n' "$screen"; exit 1; }
# Waits until the screen shows the text (grep pattern), then keeps the capture.
wait_for() {
  tries=0
  while [ $tries -lt 100 ]; do
    screen=$(tmux capture-pane -p -t "$session")
    printf '%s\n' "$screen" | grep -q -- "$1" && return 0
    tries=$((tries + 1))
    sleep 0.05
  done
  fail "never saw: $1"
}
row() { printf '%s\n' "$screen" | sed -n "$1p"; }

tmux new-session -d -s "$session" -x 70 -y 20 \
  "cd '$work/dist' && ORVBBS_DRIVE_C='$work/c' '$bin/orvinstall'; echo EXIT=\$?; sleep 600"

# Too small a terminal: the notice hides the screen, and keys do nothing.
wait_for 'Please enlarge it.'
tmux send-keys -t "$session" Enter
sleep 0.3
[ -e "$work/c/ORVBBS" ] && fail "Enter started the installation behind the notice"
tmux resize-window -t "$session" -x 80 -y 25

# The directory screen.
wait_for 'ENTER - Start Installation'
row 2 | grep -q '^                ║     OrvBBS (R) Installation Program 5.0    ║$' || fail "title box"
row 7 | grep -q '^│Main BBS Directory......: C:\\ORVBBS  *│$' || fail "main directory line"
row 12 | grep -q '^│Temporary Work Directory: C:\\ORVBBS\\ZXTEMP  *│$' || fail "temp directory line"
row 14 | grep -q "Host directory..........: $work/c/ORVBBS" || fail "host directory line"
row 24 | grep -q '^│   F10 - Edit Main BBS Directory  ESC - Abort  ENTER - Start Installation     │$' ||
  fail "key line"

# The main directory editor: Home empties, typing appends, Enter takes it.
tmux send-keys -t "$session" F10
wait_for 'Main BBS Directory: C:'
row 15 | grep -q '│Main BBS Directory: C:\\ORVBBS  *│' || fail "editor dialog"
tmux send-keys -t "$session" Home 'c:\bbs\' Enter
wait_for 'Main BBS Directory......: C:\\BBS '
row 8 | grep -q 'Main Work Directory.....: C:\\BBS\\MWORK ' || fail "derived paths"

# C:\BBS exists: the question; N goes back, Enter installs.
tmux send-keys -t "$session" Enter
wait_for 'Already Exists!  Continue (Y/n)?'
tmux send-keys -t "$session" n
wait_for 'ENTER - Start Installation'
tmux send-keys -t "$session" Enter
wait_for 'Already Exists!'
tmux send-keys -t "$session" Enter

# The settings form after the copies.
wait_for 'F10 - Exit'
row 12 | grep -q '│ BBS Name: Unnamed BBS  *│' || fail "BBS name field"
row 17 | grep -q 'Tab/Enter/↓ - Next Field  ↑ - Previous  F10 - Exit' || fail "field hint"
row 14 | grep -q '│ Com Port:     1  *│' || fail "port field"
row 15 | grep -q '│ Maximum Baud Rate:  2400  *│' || fail "baud field"
printf '%s\n' "$screen" | grep -q 'Copying Full Screen Editor Help Screen to Display Directory.' ||
  fail "progress messages"
tmux send-keys -t "$session" Home 'Tmux BBS' Tab Tab Right
wait_for 'Com Port:     2'
row 17 | grep -q '← or → to Toggle Value  Tab/↓ - Next  F10 - Exit' || fail "toggle hint"
tmux send-keys -t "$session" Tab Left
wait_for 'Maximum Baud Rate:  1200'
tmux send-keys -t "$session" F10

wait_for 'EXIT='
printf '%s\n' "$screen" | grep -q 'EXIT=0' || fail "status"
printf '%s\n' "$screen" | grep -q 'Installation Program' && fail "screen not restored"
# The report stays in the scrollback: the steps and the completion line.
printf '%s\n' "$screen" | grep -q '^Copying Full Screen Editor Help Screen to Display Directory.$' ||
  fail "step lines after the screen"
printf '%s\n' "$screen" | grep -q '^Installation of C:\\BBS complete.$' || fail "completion line"
[ "$(head -c 8 "$work/c/BBS/SYSDAT1.DAT")" = "Tmux BBS" ] || fail "SYSDAT1.DAT"
od -A n -t u2 -j 97 -N 4 "$work/c/BBS/NODE.DAT" | grep -q '1200 *2' || fail "NODE.DAT"
[ -f "$work/c/BBS/NWORK/MAIN.MNU" ] || fail "copied menu"
echo "orvinstall tmux test passed"
