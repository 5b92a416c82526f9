# Timing helpers shared by the shell benchmarks (sourced, bash).

# best_ms [--before FUNCTION] COMMAND...: the best wall time of three runs of
# COMMAND, in milliseconds; FUNCTION, when given, runs untimed before each.
best_ms() {
  local before=:
  if [[ $1 == --before ]]; then
    before=$2
    shift 2
  fi
  local best=""
  for _ in 1 2 3; do
    "$before"
    local start end
    start=$(date +%s%N)
    "$@"
    end=$(date +%s%N)
    local ms=$(((end - start) / 1000000))
    if [[ -z $best || $ms -lt $best ]]; then best=$ms; fi
  done
  echo "$best"
}

# ratio A B: A / B with two decimals (B of 0 counts as 1).
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / (b > 0 ? b : 1) }'; }

# best_cpu_ms [--before FUNCTION] COMMAND...: as best_ms, but the CPU time
# (user + system, of COMMAND and its children), which a busy machine
# disturbs far less than the wall time.
best_cpu_ms() {
  local before=:
  if [[ $1 == --before ]]; then
    before=$2
    shift 2
  fi
  local best="" times
  for _ in 1 2 3; do
    "$before"
    times=$( { TIMEFORMAT='%3U %3S'; time "$@" > /dev/null 2>&1; } 2>&1 )
    local ms
    ms=$(awk '{ printf "%d", ($1 + $2) * 1000 }' <<<"$times")
    if [[ -z $best || $ms -lt $best ]]; then best=$ms; fi
  done
  echo "$best"
}
