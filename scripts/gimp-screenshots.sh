#!/usr/bin/env bash
# Runs the GIMP plug-in in the full GIMP 2.10 on a private X server, as a user would: opens the
# bundled sample, shows Filters → Enhance, opens each filter's dialog from the menu and presses OK.
# Checks that each dialog is transient for GIMP's image window, that OK changed the layer (exported
# through GIMP's own Export dialog and compared with filterhost's result on the same file), that
# Undo gives the layer back, and that Cancel in GIMP's progress bar ends the run without a
# worker left behind and without touching the layer. Writes screenshots to docs/pictures/.
#   BUILD_DIR   build folder (default: build)
#   KEEP_WORK   keep the work folder (GIMP's log, exports, every screenshot) when set
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
sample=samples/coffee-noisy.png

# Tools for driving and photographing the screen; CI takes no screenshots, so scripts/setup.sh
# does not list them.
need=()
command -v Xvfb >/dev/null || need+=(xvfb)
command -v xdotool >/dev/null || need+=(xdotool)
command -v xprop >/dev/null || need+=(x11-utils)
[[ -x /usr/bin/import && -x /usr/bin/convert ]] || need+=(imagemagick)
command -v gimp-2.10 >/dev/null || need+=(gimp gtk2-engines-pixbuf)
if ((${#need[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${need[@]}"
fi
import=/usr/bin/import convert=/usr/bin/convert

cmake --build "$build_dir" -j6 --target calmora-gimp CalmoraPlugin AcutixPlugin Calmora-helper.bin filterhost \
  gimp_image_tool
plugin=$(readlink -f "$build_dir/plugins/calmora-gimp/calmora-gimp")
filterhost=$build_dir/bin/filterhost
tool=$build_dir/bin/gimp_image_tool

work=$(mktemp -d)
server="" gimp=""
finish() {
  [[ -n $gimp ]] && kill "$gimp" 2>/dev/null && wait "$gimp" 2>/dev/null
  [[ -n $server ]] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  if [[ -n ${KEEP_WORK:-} ]]; then echo "gimp-screenshots: work folder $work"; else rm -rf "$work"; fi
}
trap finish EXIT
fail() {
  echo "gimp-screenshots: FAIL: $*" >&2
  [[ -n $gimp ]] && DISPLAY=$DISPLAY "$import" -window root "$work/failure.png" 2>/dev/null &&
    echo "gimp-screenshots: the screen at the failure: $work/failure.png" >&2 && KEEP_WORK=1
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
mkdir -p "$work/profile/plug-ins/calmora-gimp" "$work/home" "$work/out"
ln -s "$plugin" "$work/profile/plug-ins/calmora-gimp/calmora-gimp"
export GIMP2_DIRECTORY=$work/profile HOME=$work/home XDG_CONFIG_HOME=$work/home/.config
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime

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

plugin_running() { pgrep -P "$gimp" -x calmora-gimp >/dev/null; }

wait_plugin_end() {
  for _ in $(seq 1200); do
    plugin_running || return 0
    sleep 0.1
  done
  fail "the plug-in did not end"
}

start_gimp() { # image; sets gimp and image_window
  gimp-2.10 --no-splash "$1" >>"$work/gimp.log" 2>&1 &
  gimp=$!
  image_window=$(wait_window "$(basename "$1" .png).* – GIMP\$" 180) || fail "GIMP's image window did not come up"
  xdotool windowmove "$image_window" 0 0
  xdotool windowsize "$image_window" "$width" "$height"
  sleep 3 # the window lays itself out at its new size
}

stop_gimp() {
  kill "$gimp" 2>/dev/null || true
  wait "$gimp" 2>/dev/null || true
  gimp=""
}

shot() { # name: GIMP's window and whatever lies over it
  "$import" -window root -crop "${width}x${height}+0+0" +repage "docs/pictures/$1.png"
}

# Filters → Enhance, with the cursor on the given entry (entries counted from the first).
open_enhance_menu() { # entries down
  xdotool mousemove "$((width - 5))" "$((height - 5))" # away from the menus
  xdotool key --window "$image_window" alt+r
  sleep 0.5
  xdotool key h
  sleep 0.5
  for _ in $(seq "$1"); do xdotool key Down; done
  sleep 0.5
}

# GIMP's File → Export As, as PNG with the dialog's defaults.
export_layer() { # output path (a new file)
  xdotool key --window "$image_window" ctrl+shift+e
  local chooser
  chooser=$(wait_window '^Export Image$' 30) || fail "the Export dialog did not come up"
  xdotool windowfocus --sync "$chooser" key ctrl+a type "$1"
  xdotool key Return
  local options
  options=$(wait_window '^Export Image as PNG$' 30) || fail "the PNG options did not come up"
  xdotool windowfocus --sync "$options" key Return
  # The file is written after the options close: done once it reads whole.
  for _ in $(seq 600); do
    "$tool" same "$1" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  fail "GIMP did not export $1"
}

# The window manager's cue: which window the dialog belongs to.
check_transient() { # dialog window, name
  local owner
  owner=$(xprop -id "$1" WM_TRANSIENT_FOR | sed -n 's/.*window id # //p')
  [[ $((owner)) -eq $((image_window)) ]] ||
    fail "$2 is transient for ${owner:-nothing}, not GIMP's image window $(printf 0x%x "$image_window")"
  echo "gimp-screenshots: $2 is transient for GIMP's image window $(printf 0x%x "$image_window")"
}

run_from_menu() { # filter name, entries down in Filters → Enhance, screenshot name
  open_enhance_menu "$2"
  xdotool key Return
  local dialog
  dialog=$(wait_window "^$1\$" 60) || fail "$1's dialog did not come up"
  # Over the middle of GIMP's window; without a window manager it would sit in the corner.
  xdotool windowmove "$dialog" 250 130
  sleep 5 # the preview is computed
  check_transient "$dialog" "$1's dialog"
  shot "$3"
  xdotool windowfocus --sync "$dialog" key Return
  wait_plugin_end
}

start_gimp "$sample"
open_enhance_menu 8
shot gimp-menu
xdotool key Escape Escape Escape
sleep 0.5

for filter in Calmora Acutix; do
  lower=${filter,,}
  down=8
  [[ $filter == Acutix ]] && down=7
  run_from_menu "$filter" "$down" "gimp-$lower-dialog"
  export_layer "$work/out/$lower.png"
  "$filterhost" --plugins "$build_dir/plugins" run "$filter" "$sample" -o "$work/out/$lower-filterhost.png" \
    >"$work/filterhost-$lower.log" 2>&1 || fail "filterhost failed: $(cat "$work/filterhost-$lower.log")"
  "$tool" same "$work/out/$lower.png" "$sample" 2>/dev/null && fail "OK in $filter's dialog left the layer as it was"
  "$tool" same "$work/out/$lower.png" "$work/out/$lower-filterhost.png" ||
    fail "$filter from the menu differs from filterhost with the same (default) settings"
  echo "gimp-screenshots: $filter from the menu changed the layer, as filterhost does"
  xdotool key --window "$image_window" ctrl+z
  sleep 1
  export_layer "$work/out/$lower-undone.png"
  "$tool" same "$work/out/$lower-undone.png" "$sample" || fail "Undo did not give back the layer before $filter"
  echo "gimp-screenshots: Undo gives back the layer before $filter"
done
stop_gimp

# Cancel while Calmora runs on a picture big enough to take a while: in GIMP's progress bar, GIMP
# ends the plug-in's process, and its worker must end with it; in the plug-in's own progress
# window, the run ends as a cancel. Either way the layer stays as it was.
alive() { [[ -e /proc/$1 && $(awk '{print $3}' "/proc/$1/stat" 2>/dev/null) != Z ]]; }

wait_gone() { # pid, what
  for _ in $(seq 100); do
    alive "$1" || return 0
    sleep 0.1
  done
  fail "$2 still runs 10 s after Cancel"
}

start_long_run() { # sets running, worker, progress
  open_enhance_menu 8
  xdotool key Return
  local dialog
  dialog=$(wait_window '^Calmora$' 60) || fail "Calmora's dialog did not come up on the big picture"
  sleep 3
  running=$(pgrep -P "$gimp" -x calmora-gimp) || fail "no plug-in process"
  # Iterations, the eleventh field from Strength, which has the focus: a run of some seconds.
  xdotool windowfocus --sync "$dialog"
  for _ in $(seq 10); do xdotool key Tab; done
  xdotool key ctrl+a type 6
  xdotool key Return
  progress=$(wait_window '^Removing noise...$' 30) || fail "the plug-in's progress window did not come up"
  worker=$(ps -o pid= --ppid "$running" | head -n1 | tr -d ' ')
  [[ -n $worker ]] || fail "no worker under the plug-in's process while it runs"
  sleep 1
}

check_untouched() { # what cancelled, export name
  sleep 1
  local title
  title=$(xdotool getwindowname "$image_window")
  [[ $title != \** ]] || fail "the image is marked changed after $1: $title"
  export_layer "$work/out/$2.png"
  "$tool" same "$work/out/$2.png" "$work/big.png" || fail "$1 changed the layer"
  echo "gimp-screenshots: after $1 the layer is unchanged and the image not marked changed"
}

"$convert" "$sample" -resize 800% "$work/big.png"
start_gimp "$work/big.png"

start_long_run
check_transient "$progress" "Calmora's progress window"
"$import" -window root -crop "${width}x${height}+0+0" +repage "$work/cancel-running.png"
xdotool mousemove $((width - 250)) $((height - 18)) click 1 # the progress bar's Cancel
wait_gone "$running" "the plug-in"
wait_gone "$worker" "the worker $worker"
echo "gimp-screenshots: Cancel in GIMP's progress bar ended the plug-in and its worker"
check_untouched "Cancel in GIMP's progress bar" cancelled-by-gimp

start_long_run
# The Cancel button at the right end of the plug-in's progress window.
eval "$(xdotool getwindowgeometry --shell "$progress")"
xdotool mousemove $((X + WIDTH - 45)) $((Y + HEIGHT / 2)) click 1
wait_gone "$running" "the plug-in"
echo "gimp-screenshots: Cancel in the plug-in's progress window ended the run"
check_untouched "Cancel in the plug-in's progress window" cancelled-by-plugin
stop_gimp

if grep -E "Plug-in crashed|calmora-gimp.*(error|critical)" "$work/gimp.log"; then
  fail "GIMP's log reports a problem"
fi
echo "gimp-screenshots: pictures in docs/pictures/gimp-*.png"
