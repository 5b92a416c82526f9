#!/usr/bin/env bash
# orvmsg in a real terminal: the lists fit an 80-column terminal (long
# fields cut with '»'), a message reads as text in UTF-8, and mutt opens an
# exported conference showing its threads.
set -euo pipefail
bin="${ORVBBS_BIN:?}"
command -v tmux >/dev/null || { echo "tmux not installed: skipped"; exit 0; }
work="$(mktemp -d)"
# A tmux server of this test's own, so that tests running in parallel never share one.
tmux() { command tmux -S "$work/tmux.sock" "$@"; }
session="orvmsg-smoke-$$"
trap 'tmux kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; echo "$pane" >&2; exit 1; }
# True when every line of stdin fits WIDTH (default 80) characters (UTF-8
# characters, not bytes).
fits() {
  python3 -c 'import sys; w = int(sys.argv[1]); sys.exit(any(len(l.rstrip("\n")) > w for l in sys.stdin))' \
    "${1:-80}"
}
export ORVBBS_DRIVE_C="$work" TZ=UTC
unset ORVBBS_CHARSET
"$bin/mksample" "$work/BBS" --conferences 3 --messages 60 --users 6 >/dev/null

# Shows what `command` prints in a WIDTH (default 80) x 40 terminal and
# captures the pane.
show() {
  rm -f "$work/done"
  tmux new-session -d -s "$session" -x "${2:-80}" -y 40 \
    "cd '$work/BBS' && LC_ALL=C.UTF-8 $1; touch '$work/done'; sleep 30"
  for _ in $(seq 1 100); do [[ -f "$work/done" ]] && break; sleep 0.05; done
  pane="$(tmux capture-pane -p -t "$session")"
  tmux kill-session -t "$session"
}

show "'$bin/orvmsg' list"
grep -q "^Conf  Name .*Messages  Highest  Oldest      Newest      Text bytes$" <<<"$pane" || fail "no heading"
grep -q "^   1  General Discussion  " <<<"$pane" || fail "no conference 1"
grep -q "^   3  100% Pure Program.*»" <<<"$pane" || fail "a long name is not cut to fit"
fits <<<"$pane" || fail "a line is wider than the terminal"

show "'$bin/orvmsg' list 1"
grep -q "^ Number  Date        From  *To  *Subject  *Flags   Reply to$" <<<"$pane" || fail "no heading"
[[ "$(grep -c "^ *[0-9][0-9]*  [0-9]\{4\}-[0-9][0-9]-[0-9][0-9]  " <<<"$pane")" -ge 10 ]] || fail "too few messages"
grep -q "»" <<<"$pane" || fail "no field cut to fit"
fits <<<"$pane" || fail "a line is wider than the terminal"
first="$(grep -m1 -o "^ *[0-9][0-9]*  [0-9]\{4\}" <<<"$pane" | awk '{print $1}')"

# Down to 70 columns the messages' lines still fit: the names and the
# subject give way.
show "'$bin/orvmsg' list 1" 70
grep -q "^ Number  Date        From      To        Subject     Flags   Reply to$" <<<"$pane" ||
  fail "no narrow heading"
fits 70 <<<"$pane" || fail "a line is wider than a 70-column terminal"

show "'$bin/orvmsg' read 1 $first"
grep -q "^Conference  1 General Discussion$" <<<"$pane" || fail "no conference line"
grep -q "^Message     $first" <<<"$pane" || fail "no message line"
grep -q "^Date        [0-9][0-9]/[0-9][0-9]/[0-9][0-9] (.* +0000)$" <<<"$pane" || fail "no date line"
grep -q "^Hi " <<<"$pane" || fail "no text"

command -v mutt >/dev/null || { echo "mutt not installed: the mbox part skipped"; echo "ok"; exit 0; }
(cd "$work/BBS" && "$bin/orvmsg" export /C:1 > "$work/general.mbox")
messages=$(( $(cd "$work/BBS" && "$bin/orvmsg" list 1 | wc -l) - 1 ))
mkdir "$work/home"
tmux new-session -d -s "$session" -x 100 -y 60 \
  "HOME='$work/home' LC_ALL=C.UTF-8 TERM=xterm mutt -n -F /dev/null -R -e 'set folder=$work' \
   -e 'set sort=threads' -e 'set ascii_chars=yes' -f '$work/general.mbox'"
for _ in $(seq 1 100); do
  pane="$(tmux capture-pane -p -t "$session")"
  grep -q "Msgs:" <<<"$pane" && break
  sleep 0.05
done
grep -q "Mutt: .*general.mbox \[Msgs:$messages " <<<"$pane" || fail "mutt does not count $messages messages"
grep -q "(threads/date)" <<<"$pane" || fail "mutt does not sort by threads"
grep -q "[|\`]->" <<<"$pane" || fail "mutt shows no thread"
grep -q "Y2K and the BBS\|Question about QWK" <<<"$pane" || fail "no subject"
# The first message opens with its text.
tmux send-keys -t "$session" Enter
sleep 0.5
pane="$(tmux capture-pane -p -t "$session")"
grep -q "^Subject: " <<<"$pane" || fail "the message does not open"
grep -q "^Hi " <<<"$pane" || fail "the message's text is not shown"
echo "ok"
