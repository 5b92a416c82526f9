#!/usr/bin/env bash
# The demo: builds what is needed, makes a sample OrvBBS installation in a
# fresh temporary directory, packs it with "orvpack /R" (in this terminal
# when there is one, headless otherwise), shows what changed and has the
# meaning oracle check that the data still means what it meant.
#
#   scripts/demo.sh            (from anywhere; builds into build/)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
"$root/scripts/deps.sh"
# Configured once; built every time, so that the demo never runs stale programs.
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" --target orvpack mksample

drive="$(mktemp -d "${TMPDIR:-/tmp}/orvbbs-demo-XXXXXX")"
export ORVBBS_DRIVE_C="$drive"   # C:\ is this directory, so C:\BBS is $drive/BBS
bbs="$drive/BBS"
"$build/bin/mksample" "$bbs" --conferences 6 --messages 3000 --users 25
mwork="$bbs/MWORK"

counts() {  # conference: messages (header file size / 239)
  for ptr in "$mwork"/M[0-9][0-9][0-9][0-9].PTR; do
    printf '%s %d\n' "$(basename "$ptr" .PTR)" $(( $(stat -c %s "$ptr") / 239 ))
  done
}
headers() {  # number, origin, date and subject of the first messages of conference 1
  python3 - "$mwork/M0001.PTR" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
for k in range(min(5, len(data) // 239)):
    h = data[k * 239:(k + 1) * 239]
    date = h[0:15].split(b"\0")[0].decode("cp437")
    subject = h[77:118].split(b"\0")[0].decode("cp437")
    number, origin = struct.unpack_from("<ii", h, 150)
    print(f"  #{number:<6} origin {origin:<6} {date:9} {subject}")
PY
}
counts > "$drive/before.txt"
ls "$mwork" > "$drive/files-before.txt"
cp -a "$bbs" "$drive/BBS.before"   # for the meaning oracle below
echo "Conference 1 before:"; headers

echo
echo "Running orvpack /R in $bbs ..."
status=0
(cd "$bbs" && "$build/bin/orvpack" /R) || status=$?
echo "orvpack ended with status $status"
counts > "$drive/after.txt"
ls "$mwork" > "$drive/files-after.txt"

echo
echo "Messages per conference (before -> after):"
join "$drive/before.txt" "$drive/after.txt" | while read -r conf before after; do
  printf '  %s  %5d -> %5d\n' "$conf" "$before" "$after"
done
echo
echo "Files in MWORK (- gone, + new):"
diff "$drive/files-before.txt" "$drive/files-after.txt" | sed -n 's/^</  -/p; s/^>/  +/p' \
  | awk '/ATT[0-9]*\.ZIP/ { attachments++; next } { print }
         END { if (attachments) printf "  - %d attached files of removed messages (ATTnnnnn.ZIP)\n", attachments }' || true
echo
echo "Conference 1 after (renumbered, reply links repaired):"; headers
echo
echo "What the data means after the run (tests/harness/meaning.py, against a copy taken before):"
python3 "$root/tests/harness/meaning.py" "$drive/BBS.before" "$bbs" --program orvpack --args /R \
  | sed 's/^/  /' || true
echo
echo "The installation stays in $bbs (ORVBBS_DRIVE_C=$drive), as it was before in $drive/BBS.before."
