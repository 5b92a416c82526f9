#!/usr/bin/env bash
# How each program's time and peak memory grow with the installation.
#
#   bench/scale.sh [OUTPUT.md]
#
# Runs orvpack, orvpack /R, listbin, orvcheck and the three release
# converters on sample installations (mksample) at 1 x, 4 x and 16 x of a
# small base (messages, users, conferences and file areas all scaled) and at
# the formats' limits for users (10,922) and conferences (6,553: a
# supplemental record of 65,530 bytes), and at mksample's limit for file
# areas (9,999), each with the rest of the 1 x base. Every run starts from a
# fresh copy with the page cache warm; the best of ROUNDS (default 1) counts;
# a run longer than STEP_LIMIT seconds (default 600) is stopped and shown as
# "> limit". SCALE_BASES=DIR keeps the sample installations there for the
# next run (mksample is slow at thousands of conferences).
# Prints a markdown table (time in seconds / peak RSS in MB per cell, the
# installation's MWORK size on top) and writes it to OUTPUT.md when given.
# Compare each row with the size row: a program whose time grows faster
# than its input does more than a constant amount of work per byte.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
bin="${ORVBBS_BIN:-$here/../build/bin}"
for tool in orvpack listbin orvcheck up21to30 up33to40 up4xto50 mksample; do
  [[ -x "$bin/$tool" ]] || { echo "build $tool first ($bin)"; exit 1; }
done
output="${1:-}"
work="$(mktemp -d "${TMPDIR:-/tmp}/scale-bench-XXXXXX")"
trap 'rm -rf "$work"' EXIT
bases="${SCALE_BASES:-$work/bases}"
limit_s="${STEP_LIMIT:-600}"
export ORVBBS_UI=headless TZ=UTC

# Size columns: name, then mksample's messages, users, conferences, areas.
sizes=(
  "1x 2000 100 10 5"
  "4x 8000 400 40 20"
  "16x 32000 1600 160 80"
  "users 2000 10922 10 5"
  "conferences 2000 100 6553 0"
  "areas 2000 100 10 9999"
)
# Rows: label, release of the installation, program and arguments.
programs=(
  "orvpack|5.0|orvpack"
  "orvpack /R|5.0|orvpack /R"
  "listbin|5.0|listbin"
  "orvcheck|5.0|orvcheck"
  "up21to30|2.1|up21to30"
  "up33to40|3.3|up33to40"
  "up4xto50|4.x|up4xto50"
)

# The sample of one size and release as $bases/KEY/BASE, its stored
# main directory C:\BASE (drive C: being its parent), built once.
base_of() {
  local size=$1 release=$2
  local name messages users conferences areas
  read -r name messages users conferences areas <<<"$size"
  local key="$name-$release"
  if [[ ! -f "$bases/$key/ready" ]]; then
    rm -rf "${bases:?}/$key"
    mkdir -p "$bases/$key"
    ORVBBS_DRIVE_C="$bases/$key" "$bin/mksample" "$bases/$key/BASE" --release "$release" \
      --messages "$messages" --users "$users" --conferences "$conferences" --areas "$areas" >/dev/null
    touch "$bases/$key/ready"
  fi
  echo "$bases/$key/BASE"
}

# "seconds / MB" of the best run of a program on a fresh copy.
measure() {
  local base=$1 command=$2 best_s="" rss_kb=0
  for _ in $(seq 1 "${ROUNDS:-1}"); do
    rm -rf "$work/run"
    mkdir -p "$work/run"
    cp -r "$base" "$work/run/BASE"
    cat "$work"/run/BASE/MWORK/* >/dev/null 2>&1 || true
    sync
    # shellcheck disable=SC2086  # the command's words
    (cd "$work/run/BASE" && ORVBBS_DRIVE_C="$work/run" /usr/bin/time -f "%e %M" -o "$work/time" \
       timeout "$limit_s" "$bin"/$command </dev/null >/dev/null 2>&1) || true
    read -r seconds kb < <(tail -n 1 "$work/time")
    if awk -v a="$seconds" -v b="$limit_s" 'BEGIN { exit !(a >= b) }'; then
      echo "> $limit_s"
      return
    fi
    if [[ -z $best_s ]] || awk -v a="$seconds" -v b="$best_s" 'BEGIN { exit !(a < b) }'; then
      best_s=$seconds
    fi
    rss_kb=$kb
  done
  awk -v s="$best_s" -v k="$rss_kb" 'BEGIN { printf "%.2f / %.0f", s, k / 1024 }'
}

{
  header="| Program |" rule="|---|"
  for size in "${sizes[@]}"; do
    header+=" ${size%% *} |"
    rule+="---|"
  done
  echo "$header"
  echo "$rule"
  row="| MWORK (5.0), MB |"
  for size in "${sizes[@]}"; do
    row+=" $(du -sm "$(base_of "$size" 5.0)/MWORK" | cut -f1) |"
  done
  echo "$row"
  for entry in "${programs[@]}"; do
    IFS='|' read -r label release command <<<"$entry"
    row="| $label |"
    for size in "${sizes[@]}"; do
      row+=" $(measure "$(base_of "$size" "$release")" "$command") |"
    done
    echo "$row"
  done
} | tee "$work/table.md"
[[ -z $output ]] || cp "$work/table.md" "$output"
