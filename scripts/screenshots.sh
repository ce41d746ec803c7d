#!/usr/bin/env bash
# Renders both filter dialogs (finished preview of the bundled sample in "Normal", "Inside" and
# "Side by side") and the progress dialog to PNG files in docs/pictures/, without a display.
#   BUILD_DIR   build folder (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
cmake --build "$build_dir" -j6 --target dialog_screenshots
mkdir -p docs/pictures
QT_QPA_PLATFORM=offscreen "$build_dir/bin/dialog_screenshots" samples/coffee-noisy.png docs/pictures
