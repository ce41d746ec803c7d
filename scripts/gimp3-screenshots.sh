#!/usr/bin/env bash
# Runs the GIMP 3 plug-in in the full GIMP 3 of a Debian 13 root (scripts/debian13-root.sh) on a
# private X server, as a user would: opens the bundled sample, shows Filters → Enhance, opens
# Calmora's dialog from the menu, changes Strength and presses OK. Checks that the dialog is
# transient for GIMP's window, that one Undo takes the run back (exported through GIMP's own Export
# dialog and compared with the sample), that the values the dialog ended with became the procedure's last
# values, that Filters → Re-Show opens the dialog again, that Cancel in GIMP's progress bar ends
# the plug-in, and that Filters → Repeat runs the filter again without the dialog. Writes
# docs/pictures/gimp3-menu.png and docs/pictures/gimp3-calmora-dialog.png. Not run by CI. As root.
#   ROOT        the Debian 13 root (default: build-debian13/root; made when missing)
#   KEEP_WORK   keep the work folder (GIMP's log, every screenshot) when set
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ ${1:-} != --inside ]]; then
  export ROOT_PACKAGES="xvfb xauth xdotool x11-utils imagemagick"
  exec bash scripts/debian13-root.sh "${ROOT:-build-debian13/root}" bash scripts/gimp3-screenshots.sh --inside
fi

# In the root, in /src.
build_dir=build-debian13/build
[[ -f $build_dir/build.ninja ]] || cmake -S . -B "$build_dir" -G Ninja -DCALMORA_BUILD_BENCH=OFF \
  -DCALMORA_TEST_SUBSYSTEMS=gimp >/dev/null
cmake --build "$build_dir" >/dev/null
plugin=$(readlink -f "$build_dir/plugins/calmora-gimp3/calmora-gimp3")

work=$(mktemp -d /src/build-debian13/gimp3-screenshots.XXXXXX)
server="" gimp=""
finish() {
  [[ -n $gimp ]] && kill "$gimp" 2>/dev/null && wait "$gimp" 2>/dev/null
  [[ -n $server ]] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  if [[ -n ${KEEP_WORK:-} ]]; then echo "gimp3-screenshots: work folder $work"; else rm -rf "$work"; fi
}
trap finish EXIT
fail() {
  echo "gimp3-screenshots: FAIL: $*" >&2
  import -window root "$work/failure.png" 2>/dev/null && KEEP_WORK=1 &&
    echo "gimp3-screenshots: the screen at the failure: $work/failure.png" >&2
  exit 1
}

Xvfb -displayfd 5 -screen 0 1400x900x24 -nolisten tcp 5>"$work/display" >/dev/null 2>&1 &
server=$!
for _ in $(seq 100); do
  [[ -s $work/display ]] && break
  sleep 0.1
done
[[ -s $work/display ]] || fail "Xvfb did not start"
export DISPLAY=":$(head -n1 "$work/display")"
unset WAYLAND_DISPLAY QT_QPA_PLATFORM

# GIMP with a profile of its own, the plug-in linked in (it finds the .8bf files beside its target).
mkdir -p "$work/profile/plug-ins/calmora-gimp3" "$work/home" "$work/tmp"
chmod 700 "$work/tmp"
ln -s "$plugin" "$work/profile/plug-ins/calmora-gimp3/calmora-gimp3"
export GIMP3_DIRECTORY=$work/profile HOME=$work/home XDG_CONFIG_HOME=$work/home/.config TMPDIR=$work/tmp
export XDG_RUNTIME_DIR=$work/tmp
width=1280 height=800

wait_window() { # name pattern, seconds; prints the window id
  local id
  for _ in $(seq $((${2:-60} * 10))); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | tail -n1 || true)
    [[ -n $id ]] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}
plugin_running() { # a calmora-gimp3 below our GIMP
  local pid up
  for pid in $(pgrep -x calmora-gimp3 || true); do
    up=$pid
    while [[ -n $up && $up -gt 1 ]]; do
      [[ $up == "$gimp" ]] && return 0
      up=$(awk '{print $4}' "/proc/$up/stat" 2>/dev/null || true)
    done
  done
  return 1
}
wait_plugin_end() {
  for _ in $(seq 1200); do
    plugin_running || return 0
    sleep 0.1
  done
  fail "the plug-in did not end"
}
shot() { import -window root -crop "${width}x${height}+0+0" +repage "docs/pictures/$1.png"; }

gimp-3.0 --no-splash samples/coffee-noisy.png >"$work/gimp.log" 2>&1 &
gimp=$!
window=$(wait_window "coffee-noisy.* – GIMP\$" 180) || fail "GIMP's window did not come up"
xdotool windowmove "$window" 0 0
xdotool windowsize "$window" "$width" "$height"
sleep 3 # the window lays itself out at its new size

# Filters → Enhance, Calmora... highlighted (the ninth entry in GIMP 3.0.4's Enhance menu).
xdotool mousemove "$((width - 5))" "$((height - 5))"
xdotool key --window "$window" alt+r
sleep 0.7
xdotool key h
sleep 0.7
for _ in $(seq 8); do xdotool key Down; done
sleep 0.7
shot gimp3-menu
xdotool key Return
dialog=$(wait_window '^Calmora$' 60) || fail "Calmora's dialog did not come up"
owner=$(xprop -id "$dialog" WM_TRANSIENT_FOR | sed -n 's/.*window id # //p')
[[ $((owner)) -eq $((window)) ]] ||
  fail "the dialog is transient for ${owner:-nothing}, not GIMP's window $(printf 0x%x "$window")"
echo "gimp3-screenshots: the dialog is transient for GIMP's window $(printf 0x%x "$window")"
# Over the middle of GIMP's window; without a window manager it would sit in the corner.
xdotool windowmove "$dialog" 250 130
sleep 5 # the preview is computed
shot gimp3-calmora-dialog

plugin_running || fail "no plug-in process while its dialog is open"
# Strength, which has the focus, to 40; OK.
xdotool windowfocus --sync "$dialog" key ctrl+a type 40
sleep 0.5
xdotool key Return
wait_plugin_end
last=$work/profile/plug-in-settings/GimpProcedureConfigRun-plug-in-calmora.last
grep -qx "(amplitude 40)" "$last" 2>/dev/null || fail "the dialog's Strength 40 is not in the last values ($last)"
echo "gimp3-screenshots: the dialog's values became the procedure's last values"
[[ $(xdotool getwindowname "$window") == \** ]] || fail "OK left the image unchanged"

# GIMP's File → Export As, as PNG with the dialog's defaults.
export_image() { # output path (a new file)
  xdotool windowfocus --sync "$window"
  xdotool key ctrl+shift+e
  local chooser options
  chooser=$(wait_window '^Export Image$' 30) || fail "the Export dialog did not come up"
  xdotool windowfocus --sync "$chooser" key ctrl+a type "$1"
  xdotool key Return
  options=$(wait_window '^Export Image as PNG$' 30) || fail "the PNG options did not come up"
  xdotool windowfocus --sync "$options" key Return
  for _ in $(seq 600); do
    # Written once it reads whole.
    [[ -s $1 ]] && convert "$1" rgb:- >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  fail "GIMP did not export $1"
}
# One Undo gives back the layer as loaded: the run is one undo step.
xdotool windowfocus --sync "$window"
xdotool key ctrl+z
sleep 1
export_image "$work/undone.png"
cmp -s <(convert "$work/undone.png" rgb:-) <(convert samples/coffee-noisy.png rgb:-) ||
  fail "one Undo did not give back the layer as loaded"
echo "gimp3-screenshots: one Undo gives back the layer as loaded"
xdotool windowfocus --sync "$window"
xdotool key ctrl+y
sleep 1

# Filters → Re-Show "Calmora" (the second entry) opens the dialog again, from the last values;
# Cancel. Then Filters → Repeat "Calmora" (the first) runs the filter again without the dialog.
# (Without a window manager the focus stays where a closed dialog left it.)
filters_entry() { # entries down from the first
  xdotool windowfocus --sync "$window"
  xdotool key alt+r
  sleep 0.7
  for _ in $(seq "$1"); do xdotool key Down; done
  sleep 0.3
  xdotool key Return
}
filters_entry 1
dialog=$(wait_window '^Calmora$' 60) || fail "Re-Show showed no dialog"
sleep 2
xdotool windowfocus --sync "$dialog" key Escape
wait_plugin_end
echo "gimp3-screenshots: Re-Show opened the dialog again"

# Cancel in GIMP's progress bar (right of the status bar) while the dialog is open: GIMP ends the
# plug-in's process. (That a killed run leaves the layer as it was, the headless test shows.)
filters_entry 1
dialog=$(wait_window '^Calmora$' 60) || fail "Re-Show showed no dialog"
sleep 2
xdotool mousemove $((width - 290)) $((height - 18)) click 1
for _ in $(seq 100); do
  plugin_running || break
  sleep 0.1
done
plugin_running && fail "the plug-in still runs 10 s after Cancel in GIMP's progress bar"
echo "gimp3-screenshots: Cancel in GIMP's progress bar ended the plug-in"

filters_entry 0
started=""
for _ in $(seq 100); do
  plugin_running && started=1 && break
  sleep 0.1
done
[[ -n $started ]] || fail "Repeat started no plug-in"
while plugin_running; do
  xdotool search --onlyvisible --name '^Calmora$' >/dev/null 2>&1 && fail "Repeat showed the dialog"
  sleep 0.2
done
echo "gimp3-screenshots: Repeat ran the filter again without the dialog"

if grep -E "Plug-in crashed|calmora-gimp3.*(CRITICAL|error)" "$work/gimp.log" | grep -v "gimp_flush(): error"; then
  fail "GIMP's log reports a problem"
fi
echo "gimp3-screenshots: pictures in docs/pictures/gimp3-*.png"
