#!/usr/bin/env bash
# The record every run leaves: each program's report starts with its heading
# line, a refusal comes after it in a `2>&1` log, no key prompt reaches a
# headless report, and ORVBBS_LOG=FILE takes each run's whole report in one
# piece, as UTF-8, also from programs run at the same time.
set -euo pipefail
bin="${ORVBBS_BIN:?}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export ORVBBS_UI=headless ORVBBS_DRIVE_C="$work" LANG=C.UTF-8 ORVBBS_RETRY_MS=20
unset ORVBBS_LOG ORVBBS_CHARSET
sample() { "$bin/mksample" "$work/$1" --conferences 3 --messages 60 --users 3 "${@:2}" >/dev/null; }
sample BBS
sample OLD21 --release 2.1
sample OLD33 --release 3.3
sample OLD4X --release 4.x
mkdir "$work/DIST"
"$bin/mksample" "$work/DIST" --distribution >/dev/null
printf '\r\e[21~' > "$work/install.keys"  # Enter on the directory screen, F10 in the form

# program | directory | arguments | the directory the heading names
cases=(
  "orvpack|BBS|/R|main directory $work/BBS"
  "listbin|BBS||main directory $work/BBS"
  "ctltovar|BBS/DISPLAY||main directory $work/BBS/DISPLAY"
  "orvcheck|BBS|/C:1|main directory $work/BBS"
  "up21to30|OLD21||main directory $work/OLD21"
  "up33to40|OLD33||main directory $work/OLD33"
  "up4xto50|OLD4X||main directory $work/OLD4X"
  "orvinstall|DIST||distribution directory $work/DIST"
)
for row in "${cases[@]}"; do
  IFS='|' read -r program dir args where <<< "$row"
  keys=/dev/null
  [ "$program" = orvinstall ] && keys="$work/install.keys"
  status=0
  # shellcheck disable=SC2086
  # faketime's preloaded library comes before the sanitizer runtime in a sanitizer build.
  (cd "$work/$dir" && faketime -f '@2026-12-16 04:30:00' env TZ=UTC \
     ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" \
     "$bin/$program" $args < "$keys" > "$work/out" 2>&1) || status=$?
  [ "$status" = 0 ] || fail "$program: status $status: $(cat "$work/out")"
  expected="$program [0-9.]*, 2026-12-16 04:30:0[0-9], $where, arguments: ${args:-(none)}"
  head -1 "$work/out" | grep -qx "$expected" || fail "$program heading: $(head -1 "$work/out")"
  [ "$(grep -c ', arguments: ' "$work/out")" = 1 ] || fail "$program: more than one heading"
  if grep -q "Press any key" "$work/out"; then fail "$program: a key prompt in the report"; fi
done
# orvcheck --json holds findings and the summary only.
(cd "$work/BBS" && "$bin/orvcheck" --json > "$work/out") || fail "orvcheck --json"
if grep -qv '^{' "$work/out"; then fail "orvcheck --json: a line that is no object: $(cat "$work/out")"; fi

# A refusal stands after the heading in a log that takes both streams.
status=0
(cd "$work/OLD21" && "$bin/up4xto50" > "$work/out" 2>&1) || status=$?
[ "$status" = 1 ] || fail "up4xto50 on 3.x data (up21to30 converted it above): status $status"
head -1 "$work/out" | grep -q "^up4xto50 5.0, .*, arguments: (none)$" ||
  fail "up4xto50: the refusal before the heading: $(cat "$work/out")"
grep -q "; run up33to40 first.$" "$work/out" || fail "up4xto50: no refusal: $(cat "$work/out")"

# Programs run at the same time append their reports whole, one after the other.
export ORVBBS_LOG="$work/log/orvbbs.log"
mkdir "$work/log"
for round in 1 2 3; do
  rm -rf "$work/A" "$work/B" "$ORVBBS_LOG"
  "$bin/mksample" "$work/A" --conferences 40 --messages 4000 --users 20 --seed "$round" >/dev/null
  "$bin/mksample" "$work/B" --conferences 40 --messages 4000 --users 20 --seed "$round" >/dev/null
  (cd "$work/A" && exec "$bin/orvpack" /R > "$work/a.out" 2> "$work/a.err") &
  a=$!
  (cd "$work/B" && exec "$bin/orvcheck" > "$work/b.out" 2> "$work/b.err") &
  b=$!
  (cd "$work/B" && exec "$bin/listbin" > "$work/c.out" 2> "$work/c.err") &
  c=$!
  wait "$a" || fail "round $round: orvpack failed: $(cat "$work/a.err")"
  wait "$b" || true  # orvcheck may find what listbin is changing
  wait "$c" || fail "round $round: listbin failed: $(cat "$work/c.err")"
  for run in a b c; do
    [ ! -s "$work/$run.err" ] || fail "round $round: stderr: $(cat "$work/$run.err")"
  done
  log="$(cat "$ORVBBS_LOG")"
  found=no
  for order in "a b c" "a c b" "b a c" "b c a" "c a b" "c b a"; do
    expected=""
    for run in $order; do expected+="$(cat "$work/$run.out")"$'\n'; done
    [ "$log"$'\n' = "$expected" ] && found=yes
  done
  [ "$found" = yes ] || fail "round $round: the log is not the three reports one after the other:
$log"
done

# The log is UTF-8 whatever the terminal's character set.
rm -f "$ORVBBS_LOG"
(cd "$work/BBS/DISPLAY" && ORVBBS_CHARSET=cp437 "$bin/ctltovar" $'NEWS\x82' > /dev/null 2>&1) || true
iconv -f UTF-8 -t UTF-8 "$ORVBBS_LOG" > /dev/null || fail "the log is not UTF-8"
grep -q "NEWSé" "$ORVBBS_LOG" || fail "cp437 text not in UTF-8 in the log: $(cat "$ORVBBS_LOG")"

# An interrupted run's record ends with the line that says so.
for signal in INT TERM; do
  rm -f "$ORVBBS_LOG"
  (cd "$work/DIST" && exec "$bin/orvinstall" < <(sleep 5) > /dev/null 2>&1) &
  pid=$!
  sleep 0.5
  kill -s "$signal" "$pid"
  wait "$pid" || true
  head -1 "$ORVBBS_LOG" | grep -q "^orvinstall 5.0, " || fail "SIG$signal: no heading in the log"
  tail -1 "$ORVBBS_LOG" | grep -qx "orvinstall: interrupted by SIG$signal before the run was complete" ||
    fail "SIG$signal: $(cat "$ORVBBS_LOG")"
done
echo "run records: all cases passed"
