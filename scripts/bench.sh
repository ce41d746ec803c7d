#!/usr/bin/env bash
# The benchmarks of every engine on synthetic images, and of whole filterhost runs on a
# 24-megapixel 8-bit PNG and a 24-megapixel 16-bit TIFF (the build must exist: scripts/setup.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
for bench in "$build_dir"/bin/*_bench; do
  [[ -x $bench ]] || continue
  echo "== $(basename "$bench")"
  "$bench"
done
