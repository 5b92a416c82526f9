#!/bin/sh
# What a program draws just before a long piece of work shows in the
# terminal while the work runs (usage: deferred_frame_tmux.sh PROBE).
set -eu
probe=${1:?}
command -v tmux > /dev/null || { echo "tmux is not installed" >&2; exit 1; }
work=$(mktemp -d)
socket="$work/tmux.socket"
trap 'tmux -S "$socket" kill-server 2> /dev/null || true; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; tmux -S "$socket" capture-pane -p -t probe >&2 || true; exit 1; }
pane() { tmux -S "$socket" capture-pane -p -t probe; }

export LANG=C.UTF-8
tmux -S "$socket" -u -f /dev/null new-session -d -s probe -x 100 -y 30 \
  "env TERM=xterm-256color LANG=C.UTF-8 PS1='$ ' sh"
tmux -S "$socket" send-keys -t probe "'$probe'; echo \"status=\$?\"" Enter
i=0
until pane | grep -qF '│working'; do
  i=$((i + 1)); [ "$i" -lt 100 ] || fail "the window never showed"; sleep 0.05
done
pane | grep -qF 'done' && fail "the window showed only after the work"
i=0
until pane | grep -qF '│done'; do
  i=$((i + 1)); [ "$i" -lt 100 ] || fail "the end of the work never showed"; sleep 0.1
done
tmux -S "$socket" send-keys -t probe x
i=0
until pane | grep -qF 'status=0'; do
  i=$((i + 1)); [ "$i" -lt 100 ] || fail "the probe did not end"; sleep 0.1
done
echo "ok"
