#!/usr/bin/env bash
# Every program refuses an argument it does not know (usage on stderr, status
# 1) and answers --version with one line, touching nothing either way.
set -euo pipefail
bin="${ORVBBS_BIN:?}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export ORVBBS_UI=headless ORVBBS_DRIVE_C="$work"
"$bin/mksample" "$work/BBS" --conferences 2 --messages 20 --users 3 >/dev/null
snapshot() { (cd "$work/BBS" && find . -type f -printf '%p %s %T@\n' | sort); }
before="$(snapshot)"

# program | refused arguments (one run each)
cases=(
  "orvpack|-R /X --bogus / R /Q"
  "listbin|X /R --bogus"
  "up21to30|/R --bogus"
  "up33to40|X --bogus"
  "up4xto50|/Y --bogus"
  "orvinstall|/R --bogus"
  "orvcheck|/X --bogus /C:0 /C:3-1 /C:x --fixall"
)
for row in "${cases[@]}"; do
  IFS='|' read -r program refused <<< "$row"
  for arg in $refused; do
    status=0
    (cd "$work/BBS" && "$bin/$program" "$arg" > "$work/out" 2> "$work/err" < /dev/null) || status=$?
    [ "$status" = 1 ] || fail "$program $arg: status $status"
    [ ! -s "$work/out" ] || fail "$program $arg printed on stdout: $(cat "$work/out")"
    head -1 "$work/err" | grep -qF "$program: unknown argument \"$arg\"" \
      || fail "$program $arg: stderr $(cat "$work/err")"
    grep -qi "usage: $program" "$work/err" || fail "$program $arg: no usage on stderr"
  done
  out="$(cd "$work/BBS" && "$bin/$program" --version)"
  [ "$out" = "$program (OrvBBS maintenance suite) 5.0" ] || fail "$program --version: $out"
done
[ "$(snapshot)" = "$before" ] || fail "a refused argument touched the installation"
echo "argument refusals: all cases passed"
