#!/usr/bin/env bash
# The run's report where no screen can be shown: a terminal that curses cannot
# drive falls back to the headless report with one line saying so, and an
# interrupted run ends its report with a line saying so.
set -euo pipefail
bin="${ORVBBS_BIN:?}"
work="$(mktemp -d)"
tmux() { command tmux -S "$work/tmux.sock" "$@"; }
trap 'tmux kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export ORVBBS_DRIVE_C="$work"
"$bin/mksample" "$work/BBS" --conferences 2 --messages 40 --users 3 >/dev/null

if command -v tmux >/dev/null; then
  for term in dumb no-such-terminal; do
    rm -f "$work/status"
    # ncurses keeps what it read of an unknown terminal type after a failed
    # newterm; the sanitizer build must not count that as the program's leak.
    tmux new-session -d -s "t$term" -x 120 -y 20 \
      "cd '$work/BBS' && TERM=$term ASAN_OPTIONS=detect_leaks=0 '$bin/orvpack'; echo \"status \$?\" > '$work/status'; sleep 30"
    for _ in $(seq 1 200); do [ -f "$work/status" ] && break; sleep 0.05; done
    grep -q "status 0" "$work/status" || fail "TERM=$term: $(cat "$work/status")"
    pane="$(tmux capture-pane -p -t "t$term")"
    grep -q "^orvpack: the terminal type \"$term\" cannot show the screen; running headless, the report follows$" \
      <<<"$pane" || fail "TERM=$term: no fallback line: $pane"
    grep -q "^orvpack 5.0, .*, arguments: (none)$" <<<"$pane" || fail "TERM=$term: no report: $pane"
    grep -q "^     Total " <<<"$pane" || fail "TERM=$term: no totals: $pane"
  done
else
  echo "tmux not installed: the terminal fallback is not tested"
fi

# Interrupted while it waits for a key (headless, stdin a pipe that stays open).
mkdir "$work/dist"
"$bin/mksample" "$work/dist" --distribution >/dev/null
for signal in INT TERM HUP; do
  (cd "$work/dist" && exec "$bin/orvinstall" < <(sleep 5) > "$work/out" 2>&1) &
  pid=$!
  sleep 0.5
  kill -s "$signal" "$pid"
  wait "$pid" || true
  tail -1 "$work/out" | grep -qx "orvinstall: interrupted by SIG$signal before the run was complete" \
    || fail "SIG$signal: $(cat "$work/out")"
done
echo "report fallbacks: all cases passed"
