#!/usr/bin/env bash
# Runs the whole test suite of a build folder (default: build), and fails unless ctest's summary
# says every listed test passed (scripts/checked-ctest.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
# shellcheck disable=SC2086
bash scripts/checked-ctest.sh "$build_dir" --output-on-failure -j"$(nproc)" ${CTEST_ARGS:-}
