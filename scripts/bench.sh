#!/usr/bin/env bash
# The benchmarks of every engine on synthetic images, and of whole filterhost runs on a
# 24-megapixel 8-bit PNG and a 24-megapixel 16-bit TIFF (the build must exist: scripts/setup.sh).
# BEFORE_BUILD names the build folder of an earlier tree: the benchmarks that can put its figures
# beside this build's do (filterhost_speed_bench, filterhost_memory_bench, and small_run_bench where
# that build has it).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
before=${BEFORE_BUILD:-}
for bench in "$build_dir"/bin/*_bench; do
  [[ -x $bench ]] || continue
  name=$(basename "$bench")
  args=()
  if [[ -n $before ]]; then
    case $name in
      filterhost_speed_bench | filterhost_memory_bench) args=(--before "$before") ;;
      small_run_bench) [[ -x $before/bin/small_run_bench ]] && args=(--before "$before/bin/small_run_bench") ;;
    esac
  fi
  echo "== $name"
  "$bench" "${args[@]}"
done
