#!/usr/bin/env bash
# scripts/deps.sh against stand-ins for dpkg-query, apt-get, sudo and id: what
# it installs, how (directly, through sudo, or not at all) and what it says.
set -euo pipefail
script="$ORVBBS_SOURCE_DIR/scripts/deps.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Stand-ins: MISSING names the packages dpkg-query reports as absent; every
# apt-get and sudo call is logged; UID_IS gives the user id.
mkdir "$work/bin"
cat > "$work/bin/dpkg-query" <<'STUB'
#!/bin/sh
for p in $MISSING; do [ "$p" = "$3" ] && exit 1; done
printf 'install ok installed'
STUB
cat > "$work/bin/apt-get" <<'STUB'
#!/bin/sh
echo "apt-get $*" >> "$LOG"
STUB
cat > "$work/bin/sudo" <<'STUB'
#!/bin/sh
[ "$1" = -n ] && exit "${SUDO_STATUS:-0}"
echo "sudo" >> "$LOG"
exec "$@"
STUB
cat > "$work/bin/id" <<'STUB'
#!/bin/sh
echo "$UID_IS"
STUB
chmod +x "$work/bin"/*

# An expected log or stderr of "-" means empty.
matches() { if [ "$1" = - ]; then [ ! -s "$2" ]; else grep -Eq "$1" "$2"; fi; }

# case | missing | uid | sudo -n status | expected status | expected log (grep -E) | expected stderr
cases=(
  "all present|||0|0|-|-"
  "root installs|tmux faketime|0|0|0|apt-get install .* tmux faketime|-"
  "sudo installs|libgtest-dev|1000|0|0|^sudo\$|-"
  "no way to install|man-db|1000|1|1|-|apt-get install man-db"
)
for row in "${cases[@]}"; do
  IFS='|' read -r name missing uid sudo_status want_status want_log want_err <<< "$row"
  : > "$work/log"
  status=0
  MISSING="$missing" UID_IS="${uid:-0}" SUDO_STATUS="$sudo_status" LOG="$work/log" \
    PATH="$work/bin:$PATH" bash "$script" < /dev/null > "$work/out" 2> "$work/err" || status=$?
  [ "$status" = "$want_status" ] || fail "$name: status $status, expected $want_status"
  matches "$want_log" "$work/log" || fail "$name: log $(cat "$work/log")"
  matches "$want_err" "$work/err" || fail "$name: stderr $(cat "$work/err")"
done

# --check lists what is missing and installs nothing.
: > "$work/log"
out="$(MISSING="cmake" UID_IS=0 LOG="$work/log" PATH="$work/bin:$PATH" bash "$script" --check)" \
  && fail "--check with cmake missing ended with status 0"
[ "$out" = cmake ] || fail "--check printed: $out"
[ ! -s "$work/log" ] || fail "--check ran apt-get"
echo "deps.sh: all cases passed"
