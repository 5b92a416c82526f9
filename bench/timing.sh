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
