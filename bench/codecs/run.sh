#!/bin/sh
# Codec throughput side by side with gzip, on the same data in the same run.
#
#   bench/codecs/run.sh [BUILD_DIR] [TEXT_MB] [REPEATS]
#
# Builds a deterministic corpus of message-like text (default 50 MB) and one
# of incompressible bytes of the same size, then times, best of REPEATS
# (default 3), each as a separate process reading a file and writing a file
# or /dev/null:
#   orvcodec lzss-encode  vs  gzip -1        orvcodec lzss-decode  vs  gzip -d
#   orvcodec implode      vs  gzip -1        orvcodec explode      vs  gzip -d
# (implode with the converters' settings: ASCII literals, 1024-byte dictionary)
# and, in process, our LZSS encoder vs a textbook one (lzss_vs_textbook).
# Times are CPU seconds (user + system) of the process: on a shared machine
# wall time mostly measures the neighbours. A speed ratio is gzip's time
# divided by ours: 1.0 = as fast as gzip, 0.5 = half its speed.
set -eu
build=${1:-build}
text_mb=${2:-50}
repeats=${3:-3}
codec="$build/bin/orvcodec"
mkcorpus="$build/bench/mkcorpus"
textbook="$build/bench/lzss_vs_textbook"
for tool in "$codec" "$mkcorpus" "$textbook"; do
  [ -x "$tool" ] || { echo "run.sh: $tool not built (cmake --build $build --target orvcodec mkcorpus lzss_vs_textbook)" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$mkcorpus" text $((text_mb * 1048576)) > "$work/text"
"$mkcorpus" noise $((text_mb * 1048576)) > "$work/noise"

# cpu_seconds OUTPUT COMMAND...: best CPU time of $repeats runs, stdin from $input.
cpu_seconds() {
  out=$1
  shift
  best=""
  i=0
  while [ $i -lt "$repeats" ]; do
    /usr/bin/time -f "%U %S" -o "$work/time" "$@" < "$input" > "$out"
    t=$(awk '{ printf "%.3f", $1 + $2 }' "$work/time")
    best=$(awk -v a="$t" -v b="${best:-$t}" 'BEGIN { print (a < b) ? a : b }')
    i=$((i + 1))
  done
  echo "$best"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b <= 0) b = 0.001; printf "%.2f", a / b }'; }
size() { wc -c < "$1"; }

printf '%-6s %-14s %8s %8s %8s   %s\n' corpus operation "ours s" "gzip s" speed "coded size / plain size"
for corpus in text noise; do
  input="$work/$corpus"
  plain=$(size "$input")
  gz1=$(cpu_seconds "$work/$corpus.gz" gzip -1 -c)
  lzss_enc=$(cpu_seconds "$work/$corpus.lz" "$codec" lzss-encode)
  impl=$(cpu_seconds "$work/$corpus.imp" "$codec" implode)
  input="$work/$corpus.gz"; gzd=$(cpu_seconds "$work/$corpus.back" gzip -d -c)
  cmp -s "$work/$corpus.back" "$work/$corpus" || { echo "gzip round trip differs" >&2; exit 1; }
  input="$work/$corpus.lz"; lzss_dec=$(cpu_seconds "$work/$corpus.back" "$codec" lzss-decode)
  cmp -s "$work/$corpus.back" "$work/$corpus" || { echo "lzss round trip differs" >&2; exit 1; }
  input="$work/$corpus.imp"; expl=$(cpu_seconds "$work/$corpus.back" "$codec" explode)
  cmp -s "$work/$corpus.back" "$work/$corpus" || { echo "implode round trip differs" >&2; exit 1; }

  gz_size=$(size "$work/$corpus.gz")
  lz_size=$(size "$work/$corpus.lz")
  imp_size=$(size "$work/$corpus.imp")
  sizes="lzss $(ratio "$lz_size" "$plain"), implode-ascii $(ratio "$imp_size" "$plain"), gzip -1 $(ratio "$gz_size" "$plain")"
  printf '%-6s %-14s %8s %8s %8s   %s\n' "$corpus" lzss-encode "$lzss_enc" "$gz1" "$(ratio "$gz1" "$lzss_enc")" "$sizes"
  printf '%-6s %-14s %8s %8s %8s\n' "$corpus" lzss-decode "$lzss_dec" "$gzd" "$(ratio "$gzd" "$lzss_dec")"
  printf '%-6s %-14s %8s %8s %8s\n' "$corpus" implode-ascii "$impl" "$gz1" "$(ratio "$gz1" "$impl")"
  printf '%-6s %-14s %8s %8s %8s\n' "$corpus" explode "$expl" "$gzd" "$(ratio "$gzd" "$expl")"
done
echo "speed = gzip CPU time / ours (goals: lzss-decode, explode >= 0.5)"
"$textbook" 8
echo "(goal: textbook / ours >= 2, identical output)"
