#!/bin/sh
# Smoke test of uidemo in a real terminal (tmux, 100 x 30): frames and
# shadows as box-drawing characters, colours, keyboard and mouse in the
# message box, and the terminal given back after exit.
set -eu
bin=${ORVBBS_BIN:?}
command -v tmux > /dev/null || { echo "tmux is not installed" >&2; exit 1; }
work=$(mktemp -d)
socket="$work/tmux.socket"
cleanup() { tmux -S "$socket" kill-server 2> /dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  tmux -S "$socket" capture-pane -p -t demo >&2 2> /dev/null || true
  exit 1
}
tmx() { tmux -S "$socket" "$@"; }

# Waits until the pane shows the text (up to about 10 seconds).
wait_for() {
  i=0
  while ! tmx capture-pane -p -t demo | grep -qF -- "$1"; do
    i=$((i + 1))
    [ "$i" -lt 100 ] || fail "the pane never showed: $1"
    sleep 0.1
  done
}

export LANG=C.UTF-8
tmx -u -f /dev/null new-session -d -s demo -x 100 -y 30 \
  "env TERM=xterm-256color LANG=C.UTF-8 PS1='$ ' sh"
tmx set-option -t demo remain-on-exit on > /dev/null
wait_for '$'
tmx send-keys -t demo "echo before-demo; '$bin/uidemo'; echo \"status=\$?\"" Enter
wait_for "Close the three demo windows?"

tmx capture-pane -p -t demo > "$work/screen"
tmx capture-pane -e -p -t demo > "$work/colours"
for text in '╔══════' '╚←▒▒' '┌───' '┘' '│Scrolling line 17 of 24' 'ing line 24 of 24' '↓' \
            '║ Yes ║' '│ No │' 'Glyphs: ☺☻♥♦♣♠ ↑↓→←' 'OrvBBS screen library demo'; do
  grep -qF -- "$text" "$work/screen" || fail "screen lacks: $text"
done
# The screen sits at the top left; nothing of it reaches column 81.
while IFS= read -r line; do
  [ "$(printf '%s' "$line" | wc -m)" -le 80 ] || fail "screen wider than 80 columns: $line"
done < "$work/screen"
# Shadows are grey on black; the first window is bright white on blue.
grep -q '38;5;248m.*48;5;16m' "$work/colours" || fail "no shadow colours"
grep -q '38;5;231m.*48;5;19m\|48;5;19m.*38;5;231m' "$work/colours" || fail "no window colours"

# A terminal smaller than 80 x 25 gets a message; growing again redraws.
tmx resize-window -t demo -x 70 -y 20
wait_for "needs a terminal of at least 80 x 25"
tmx resize-window -t demo -x 100 -y 30
wait_for "Close the three demo windows?"
wait_for "╚←▒▒"

# Right selects No (double frame), Left wraps back to Yes.
tmx send-keys -t demo Right
wait_for "║ No ║"
tmx send-keys -t demo Left
wait_for "║ Yes ║"
# A mouse click (SGR report, press and release) on the No button.
row=$(grep -n '│ No │' "$work/screen" | cut -d: -f1)
tmx send-keys -t demo -l "$(printf '\033[<0;43;%sM' "$row")"
tmx send-keys -t demo -l "$(printf '\033[<0;43;%sm' "$row")"
wait_for "status=0"

tmx capture-pane -p -t demo > "$work/after"
grep -qF "uidemo: the message box returned 78" "$work/after" || fail "no result line"
grep -qE '^(\$ )?before-demo$' "$work/after" || fail "the terminal was not given back"
if grep -qF -e '░░░' -e '║' "$work/after"; then fail "the demo screen is still shown"; fi

# Ctrl-C ends the program and gives the terminal back as well.
tmx send-keys -t demo "clear; echo second-run; '$bin/uidemo'; echo \"status=\$?\"" Enter
wait_for "Close the three demo windows?"
tmx send-keys -t demo C-c
wait_for "second-run"
sleep 0.3
if tmx capture-pane -p -t demo | grep -qF '║'; then fail "screen left behind after Ctrl-C"; fi
echo "ok"
