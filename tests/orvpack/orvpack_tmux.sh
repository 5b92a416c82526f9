#!/usr/bin/env bash
# Smoke test of the packer screen in a real terminal: orvpack runs in tmux
# on a sample installation; the captured pane must show the window with the
# banner, the headings and the totals, and the saved screen must come back.
set -euo pipefail
bin="${ORVBBS_BIN:?}"
command -v tmux >/dev/null || { echo "tmux not installed: skipped"; exit 0; }
work="$(mktemp -d)"
# A tmux server of this test's own, so that tests running in parallel never share one.
tmux() { command tmux -S "$work/tmux.sock" "$@"; }
session="orvpack-smoke-$$"
trap 'tmux kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
export ORVBBS_DRIVE_C="$work"
"$bin/mksample" "$work/BBS" --conferences 3 --messages 3000 --users 5 >/dev/null

# A hold on USERS.SUP is not needed: the screen stays until a key is pressed
# because the shell waits after orvpack ends.
tmux new-session -d -s "$session" -x 100 -y 30 \
  "cd '$work/BBS' && ORVBBS_SCREEN_DUMP='$work/dump.txt' '$bin/orvpack' /R; echo \"status \$?\" > '$work/status'; sleep 30"
for _ in $(seq 1 200); do
  [[ -f "$work/status" ]] && break
  sleep 0.05
done
grep -q "status 0" "$work/status" || { echo "orvpack did not end with status 0"; cat "$work/status"; exit 1; }
grep -q "OrvPack 5.0 - A Message Base Packer for OrvBBS (R)" "$work/dump.txt"
grep -q "Conference                               Removed   Saved   Total" "$work/dump.txt"
grep -q "0003 " "$work/dump.txt"
grep -q "Total " "$work/dump.txt"
# After the run the terminal is given back: no window left in the pane.
pane="$(tmux capture-pane -p -t "$session")"
if grep -q "OrvPack 5.0" <<<"$pane"; then
  echo "the packer window is still on the screen after the run"; exit 1
fi
# ... and the run's report stands in the scrollback, as a headless run prints it.
grep -q "^orvpack 5.0, .*, main directory $work/BBS, arguments: /R$" <<<"$pane" \
  || { echo "no report heading after the run"; echo "$pane"; exit 1; }
grep -q "^     Conference  *Removed   Saved   Total$" <<<"$pane"
grep -q "^0003 " <<<"$pane"
grep -q "^     Total  *[0-9]* *[0-9]* *3000$" <<<"$pane"
echo "ok"
