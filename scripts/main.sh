#!/usr/bin/env bash
# The main job: denoises the bundled noisy sample with Calmora at the settings suggested from its
# noise, sharpens the result with Acutix, and writes both into the folder `out/` (the build must
# exist: scripts/setup.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
filterhost=$build_dir/bin/filterhost
out=out
mkdir -p "$out"

"$filterhost" run Calmora samples/coffee-noisy.png -o "$out/coffee-denoised.png" --suggest
"$filterhost" run Acutix "$out/coffee-denoised.png" -o "$out/coffee-denoised-sharpened.png"

echo "wrote $out/coffee-denoised.png (Calmora on samples/coffee-noisy.png)"
echo "wrote $out/coffee-denoised-sharpened.png (Acutix on $out/coffee-denoised.png)"
