#!/usr/bin/env bash
# Pictures of the Win32 dialogs under Wine on a private Xvfb, in a Wine desktop window (which gives
# the dialogs their captions), into docs/pictures/windows-*.png. Needs build-windows/ (run
# scripts/build-windows.sh first) and ImageMagick's import.
set -euo pipefail
cd "$(dirname "$0")/.."
root=build-windows
export WINEPREFIX=${WINEPREFIX:-$PWD/$root/wine-prefix}
export WINEDEBUG=-all
unset WAYLAND_DISPLAY
display_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$display_file" 2>/dev/null &
xvfb_pid=$!
mkdir -p "$WINEPREFIX"
wineserver -p || true
trap 'kill $xvfb_pid 2>/dev/null || true; wineserver -k || true; rm -f "$display_file"' EXIT
for _ in $(seq 100); do
  [[ -s $display_file ]] && break
  sleep 0.1
done
export DISPLAY=:$(head -n1 "$display_file")
[[ -d $WINEPREFIX/drive_c ]] || wine wineboot --init >/dev/null 2>&1

# A filter dialog over the bundled photograph in one display mode, in a desktop of the given size,
# taken once its first preview has finished.
filter_dialog() { # plug-in, display mode, picture name, desktop size
  local ready
  ready=$(mktemp -u)
  wine explorer /desktop="$3,$4" "$root/x86_64/bin/filter_dialog_picture.exe" "$1" samples/coffee-noisy.png "$2" \
    "$ready" >/dev/null 2>&1 &
  local shown=$!
  for _ in $(seq 1200); do
    [[ -e $ready ]] && break
    sleep 0.1
  done
  [[ -e $ready ]] || { echo "windows-screenshots: $3 did not finish its preview" >&2; kill $shown; return 1; }
  sleep 1 # the last paint
  import -window root -crop "$4+0+0" +repage "docs/pictures/$3.png"
  rm -f "$ready"
  wait $shown || true
  echo "windows-screenshots: docs/pictures/$3.png"
}
modes=(normal inside side-by-side)
for mode in 0 1 2; do
  filter_dialog calmora $mode "windows-calmora-${modes[$mode]}" 780x540
  filter_dialog acutix $mode "windows-acutix-${modes[$mode]}" 680x540
done

# The progress dialog: centred in a 420 × 140 desktop, taken while it shows 42 %.
wine explorer /desktop=progress,420x140 "$root/x86_64/bin/progress_dialog_picture.exe" >/dev/null 2>&1 &
shown=$!
sleep "${PICTURE_DELAY:-4}"
import -window root -crop 420x140+0+0 +repage docs/pictures/windows-progress.png
wait $shown || true
echo "windows-screenshots: docs/pictures/windows-progress.png"
