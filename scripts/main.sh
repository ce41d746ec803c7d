#!/usr/bin/env bash
# The main job: the benchmarks of every engine, on synthetic images.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
for bench in "$build_dir"/bin/*_bench; do
  [[ -x $bench ]] || continue
  echo "== $(basename "$bench")"
  "$bench"
done
