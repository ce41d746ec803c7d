#!/usr/bin/env bash
# A default run (threads 0) confined to one processor against a run with threads 1 on the same
# processor: the default must count the processors it may use, so the two should be within 10 %.
# Each is a whole calmora_bench process (default parameters, one iteration, processor path), run
# in turn A B A B ..., timed from outside; prints the medians and the median of the pairs' ratios.
#   BUILD_DIR  build folder (default: build)    CPU   the processor to confine to (default: 0)
#   RUNS       runs of each (default: 5)          SIZE  image size (default: 1500x1000)
set -euo pipefail
cd "$(dirname "$0")/.."
bench=${BUILD_DIR:-build}/bin/calmora_bench
cpu=${CPU:-0}
runs=${RUNS:-5}
size=${SIZE:-1500x1000}

run() { # threads setting; prints the wall seconds of one whole run
  local start end
  start=$(date +%s.%N)
  taskset -c "$cpu" "$bench" --quick --many-only --reps 1 --threads "$1" --width "${size%x*}" --height "${size#*x}" \
    > /dev/null
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

defaults=() ones=() ratios=()
for ((i = 0; i < runs; ++i)); do
  defaults+=("$(run 0)")
  ones+=("$(run 1)")
  ratios+=("$(echo "${defaults[i]} / ${ones[i]}" | bc -l)")
done
default_median=$(printf '%s\n' "${defaults[@]}" | median)
one_median=$(printf '%s\n' "${ones[@]}" | median)
threads=$(taskset -c "$cpu" "$bench" --quick --many-only --reps 1 --threads 0 --width 64 --height 64 |
  sed -n 's/.* \([0-9]*\) threads: .*/\1/p' | head -1)
printf 'Confined to processor %s, %s image, medians of %s whole runs:\n' "$cpu" "$size" "$runs"
printf '  threads 0 (resolved to %s): %.3f s\n' "$threads" "$default_median"
printf '  threads 1:                 %.3f s\n' "$one_median"
# Pair by pair, so that a drift in the machine's speed does not move the ratio.
printf '  ratio default / threads 1: %.3f (median of the %s pairs)\n' "$(printf '%s\n' "${ratios[@]}" | median)" "$runs"
