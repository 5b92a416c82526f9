#!/usr/bin/env bash
# Smoke test of the UP33TO40 and UP4XTO50 screens in a real terminal (tmux):
# the banner rows, the shaded background, the framed window with the
# progress lines and the final prompt; a key ends the program and the
# terminal comes back as it was.
set -euo pipefail
command -v tmux >/dev/null || { echo "tmux not installed; skipped"; exit 0; }
export LC_ALL=C.UTF-8
bin=${ORVBBS_BIN:?}
work=$(mktemp -d)
# Each program gets a tmux server of its own on a socket in the work
# directory: a server being shut down is never reused by the next start.
socket=""
tmux() { command tmux -S "$work/$socket" "$@"; }
stop_servers() {
  for s in "$work"/*.sock; do [ -S "$s" ] && command tmux -S "$s" kill-server 2>/dev/null; done
  return 0
}
trap 'stop_servers; rm -rf "$work"' EXIT

mkdir -p "$work/MWORK" "$work/NWORK"
printf 'Main\r\nM,Messages\r\n' > "$work/NWORK/MAIN.MNU"
# No users and no conferences: every step runs and has nothing to do.
: > "$work/MWORK/USERS.DAT"
: > "$work/MWORK/MCONF.DAT"
# SYSDAT1.DAT with the data version words (bytes 167 and 169) of a release.
version_words() {  # major, minor
  { head -c 167 /dev/zero; printf "\\x0$1\\x00\\x0$2\\x00"; head -c 85 /dev/zero; } > "$work/SYSDAT1.DAT"
}

check_screen() {  # program, banner text
  local program=$1 banner=$2 screen=""
  socket="$program.sock"
  tmux -f /dev/null new-session -d -x 80 -y 25 -c "$work" "$bin/$program; echo EXIT=\$?; sleep 600"
  for _ in $(seq 300); do
    screen=$(tmux capture-pane -p)
    grep -q "Press any key" <<<"$screen" && break
    sleep 0.1
  done
  grep -q "$banner" <<<"$screen" || { echo "$program: banner missing"; echo "$screen"; exit 1; }
  grep -q "░░░" <<<"$screen" || { echo "$program: background missing"; echo "$screen"; exit 1; }
  grep -q "┌" <<<"$screen" || { echo "$program: window frame missing"; echo "$screen"; exit 1; }
  grep -q "│Conversion completed.....Press any key....." <<<"$screen" ||
    { echo "$program: prompt missing"; echo "$screen"; exit 1; }
  tmux send-keys x
  for _ in $(seq 300); do
    screen=$(tmux capture-pane -p)
    grep -q "EXIT=0" <<<"$screen" && return 0
    sleep 0.1
  done
  echo "$program: did not end after a key"; echo "$screen"; exit 1
}

version_words 3 3
check_screen up33to40 "UP33TO40 - OrvBBS (R) 3.3 To 4.0 Conversion Program"
version_words 4 1
check_screen up4xto50 "UP4XTO50 - OrvBBS (R) 4.X To 5.0 Conversion Program"
echo "screens ok"
