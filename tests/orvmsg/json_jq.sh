#!/usr/bin/env bash
# orvmsg's JSON Lines export read by jq: every line one object, one per
# message, with the header fields by their record names, the date in ISO
# 8601 and the text; the same to stdout and to a file.
set -euo pipefail
bin="${ORVBBS_BIN:?}"
command -v jq >/dev/null || { echo "jq not installed: skipped"; exit 0; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export ORVBBS_DRIVE_C="$work" LC_ALL=C TZ=UTC
unset ORVBBS_CHARSET
"$bin/mksample" "$work/BBS" --conferences 5 --messages 120 --users 5 >/dev/null
cd "$work/BBS"

"$bin/orvmsg" export --format json > "$work/all.jsonl"
"$bin/orvmsg" export --format json -o "$work/file.jsonl"
cmp "$work/all.jsonl" "$work/file.jsonl" || fail "stdout and -o differ"

# Each line parses on its own (jq -c prints one line per object).
[[ "$(jq -c . "$work/all.jsonl" | wc -l)" == "$(wc -l < "$work/all.jsonl")" ]] || fail "not one object per line"

# One object per message of every conference.
expected=0
for c in 1 2 3 4 5; do
  n=$(( $("$bin/orvmsg" list "$c" | wc -l) - 1 ))
  got="$(jq -s "map(select(.conference == $c)) | length" "$work/all.jsonl")"
  [[ "$got" == "$n" ]] || fail "conference $c: $got objects, $n messages"
  expected=$((expected + n))
done
[[ "$(wc -l < "$work/all.jsonl")" == "$expected" ]] || fail "$(wc -l < "$work/all.jsonl") lines, $expected messages"

# Every record field by its name, of its type.
jq -e 'has("conference") and has("number") and has("date") and has("from") and has("to")
       and has("subject") and (.echo|type) == "boolean" and (.thread|type) == "boolean"
       and (.priv|type) == "boolean" and (.deld|type) == "boolean"
       and (.received|type) == "boolean" and (.perm|type) == "boolean"
       and (.fzone|type) == "number" and (.tpoint|type) == "number" and (.offset|type) == "number"
       and (.origin|type) == "number" and (.attached|type) == "string" and (.text|type) == "string"' \
  "$work/all.jsonl" >/dev/null || fail "a field is missing or of another type"
# The ISO date says what the stored one says (the two-digit-year rule).
jq -r 'select(.datetime != null) | [.date, .datetime] | @tsv' "$work/all.jsonl" |
  while IFS=$'\t' read -r stored iso; do
    yy="${stored:6:2}"; century=$(( 10#$yy < 80 ? 20 : 19 ))
    [[ "$iso" == "$century$yy-${stored:0:2}-${stored:3:2}T00:00:00+00:00" ]] || fail "$stored is not $iso"
  done
# The text is the one orvmsg read shows (UTF-8 whatever the locale).
first="$(jq -r 'select(.conference == 1) | .number' "$work/all.jsonl" | head -1)"
jq -j "select(.conference == 1 and .number == $first) | .text" "$work/all.jsonl" > "$work/json.txt"
LC_ALL=C.UTF-8 "$bin/orvmsg" read 1 "$first" | sed '1,/^$/d' > "$work/read.txt"
cmp "$work/json.txt" "$work/read.txt" || fail "the text of message $first differs from read"
echo "ok"
