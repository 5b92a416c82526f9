#!/usr/bin/env bash
# One writer at a time on an installation. While one program writes it (here
# LISTBIN, held up reading a file list that is a pipe), every other writer
# refuses with one line and changes nothing, or waits for it and then does
# its work (ORVPACK, LISTBIN); readers run beside it. A wait cut short by a
# signal ends the run as an interruption, with nothing changed.
set -euo pipefail
bin="${ORVBBS_BIN:?}"
work="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do { kill -KILL "$pid" && wait "$pid"; } 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export ORVBBS_DRIVE_C="$work" ORVBBS_UI=headless ORVBBS_RETRY_MS=10 TZ=UTC LC_ALL=C
unset ORVBBS_LOG
main="$work/BBS"
mwork="$main/MWORK"
"$bin/mksample" "$main" --conferences 2 --messages 40 --users 3 >/dev/null
held="another program is changing this installation (it holds the run lock on $mwork); try again when it has finished"
waiting="Waiting for the run lock on $mwork (in use by another program)..."
# Every file of the installation but the file lists, by content.
tree() { (cd "$main" && find . -type f ! -name '*.LST' -print0 | sort -z | xargs -0 sha1sum); }
# Waits up to 30 s until file $1 holds the line $2.
wait_for_line() {
  for _ in $(seq 1 600); do grep -qxF "$2" "$1" 2>/dev/null && return 0; sleep 0.05; done
  fail "no line \"$2\" in $1: $(cat "$1")"
}

# The first writer: LISTBIN, reading a file list that is a pipe. Opening
# the pipe for writing returns once LISTBIN reads it, under its run lock.
list="$main/FILES/AREA1.LST"
mv "$list" "$work/AREA1.LST"
mkfifo "$list"
(cd "$main" && exec "$bin/listbin" >"$work/first.out" 2>"$work/first.err") &
first=$!
pids+=("$first")
exec 3>"$list"
before="$(tree)"

# Writers a sysop starts by hand refuse at once.
refuses() {
  local dir="$1" program="$2"
  shift 2
  local status=0
  (cd "$dir" && exec "$bin/$program" "$@" </dev/null >"$work/out" 2>"$work/err" 3>&-) || status=$?
  [ "$status" = 1 ] || fail "$program $*: status $status: $(cat "$work/err")"
  grep -qxF "$program: $held" "$work/err" || fail "$program $*: $(cat "$work/err")"
}
refuses "$main" orvcheck --fix
refuses "$main" orvmsg delete 1 1
refuses "$main" up4xto50
refuses "$main/DISPLAY" ctltovar
[ "$(tree)" = "$before" ] || fail "a refused writer changed the installation"

# Readers take no lock.
(cd "$main" && "$bin/orvmsg" list 1 >/dev/null) || fail "orvmsg list beside a writer"
(cd "$main" && "$bin/orvmsg" export --format json /C:1 >/dev/null) ||
  fail "orvmsg export beside a writer"

# ORVPACK, run from cron, waits for the writer and then packs.
(cd "$main" && exec "$bin/orvpack" >"$work/pack.out" 2>"$work/pack.err" 3>&-) &
pack=$!
pids+=("$pack")
wait_for_line "$work/pack.err" "$waiting"
[ "$(tree)" = "$before" ] || fail "a waiting orvpack changed the installation"
cat "$work/AREA1.LST" >&3
exec 3>&-
wait "$first" || fail "the first writer: $(cat "$work/first.err")"
wait "$pack" || fail "orvpack after its wait: $(cat "$work/pack.err")"
rm "$list"
mv "$work/AREA1.LST" "$list"
grep -q "^     Total " "$work/pack.out" || fail "orvpack after its wait: $(cat "$work/pack.out")"

# Held by another writer (flock(1) takes the same lock; the process that
# holds it is the one killed at the end): a plain orvcheck
# runs beside it; ORVPACK and LISTBIN wait, and a signal ends their wait.
(exec 4<"$mwork" && flock -x 4 && exec sleep 60) >/dev/null 2>&1 &
pids+=("$!")
for _ in $(seq 1 600); do flock -n "$mwork" true || break; sleep 0.05; done
(cd "$main" && "$bin/orvcheck" >"$work/check.out") || fail "orvcheck beside a writer: $(cat "$work/check.out")"
before="$(tree)"
for program in orvpack listbin; do
  (cd "$main" && exec "$bin/$program" >"$work/out" 2>"$work/err") &
  pid=$!
  pids+=("$pid")
  wait_for_line "$work/err" "$waiting"
  kill -TERM "$pid"
  status=0
  wait "$pid" || status=$?
  [ "$status" = 143 ] || fail "$program: status $status after SIGTERM: $(cat "$work/err")"
  grep -q "^Stopped waiting for the run lock on $mwork after .*: interrupted\.$" "$work/err" ||
    fail "$program: $(cat "$work/err")"
  grep -q "^$program: interrupted by SIGTERM before " "$work/err" || fail "$program: $(cat "$work/err")"
  [ "$(tail -1 "$work/out")" = "$program: interrupted by SIGTERM before the run was complete" ] ||
    fail "$program: $(cat "$work/out")"
  [ "$(tree)" = "$before" ] || fail "an interrupted wait of $program changed the installation"
done
echo "run lock: all cases passed"
