#!/usr/bin/env bash
# The GIMP 3 plug-in in a headless GIMP 3: one batched session of gimp-console with a private
# profile runs both filters through Python (gimp3-batch.py) on 8- and 16-bit RGB and grey PNGs, with
# and without a rectangular selection, with the suggest flag and with the last values; each result
# must equal filterhost's on the same file and selection, and nothing outside the selection may
# change. A second session kills the plug-in's process mid-run, as GIMP does on Cancel. GIMP's
# exit code says little, so the status file, the log and the output files decide.
#   headless-test-gimp3.sh GIMP_CONSOLE GIMP_PLUGIN FILTERHOST IMAGE_TOOL WORK_FOLDER
set -euo pipefail
gimp=$1 plugin=$2 filterhost=$3 tool=$4 work=$5
here=$(cd "$(dirname "$0")" && pwd)

rm -rf "$work"
mkdir -p "$work/profile/plug-ins/calmora-gimp3" "$work/home" "$work/tmp" "$work/in" "$work/gimp" "$work/host"
# A link keeps /proc/self/exe in the build tree, beside the .8bf files.
ln -s "$plugin" "$work/profile/plug-ins/calmora-gimp3/calmora-gimp3"
export GIMP3_DIRECTORY=$work/profile HOME=$work/home XDG_CONFIG_HOME=$work/home/.config TMPDIR=$work/tmp
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
plugins=$(dirname "$(dirname "$(readlink -f "$plugin")")")

# The selection of gimp3-batch.py: x y w h, away from the edges so that the grown bounds stay inside.
sel=(200 120 60 50)
offset=(30 20)
layer_sel=($((sel[0] - offset[0])) $((sel[1] - offset[1])) "${sel[2]}" "${sel[3]}")
for depth in 8 16; do
  "$tool" make 320 200 $depth rgb "$work/in/rgb$depth.png"
  "$tool" make 320 200 $depth grey "$work/in/grey$depth.png"
done
"$tool" mask 320 200 "${sel[@]}" "$work/in/mask.png"
"$tool" mask 320 200 "${layer_sel[@]}" "$work/in/mask-offset.png"

# Values away from the defaults, so that a run with the defaults cannot pass for one with these;
# filterhost is given every value too: a key left out is not always the same as its default given.
calmora_gimp="initial-gaussian=0 amplitude=40 sharpness=70 anisotropy=30 alpha=60 sigma=110 gfact=100 dl=80 da=30
  gauss-prec=200 fast-approx=1 alt-amplitude=1 iterations=1 interpolation=0"
calmora_host="initial\\ gaussian=0 amplitude=40 sharpness=70 anisotropy=30 alpha=60 sigma=110 gfact=100 dl=80 da=30
  gauss\\ precision=200 fast\\ approximation=true alt.\\ amplitude=true iterations=1 interpolation=nearest"
# The defaults, each given (GIMP's config gives every value).
calmora_defaults="initial\\ gaussian=0 amplitude=60 sharpness=70 anisotropy=30 alpha=60 sigma=110 gfact=100 dl=80
  da=30 gauss\\ precision=200 fast\\ approximation=true alt.\\ amplitude=true iterations=1 interpolation=nearest"
acutix_gimp="radius=3 amount-plus=1.5 amount-minus=0.2 gamma=1.8 threshold=0 highlight=100 light=100 midtone=100
  shadow=100"
acutix_host="radius=3 amount\\ +=1.5 amount\\ -=0.2 gamma=1.8 threshold=0 highlight=100 light=100 midtone=100 shadow=100"
# name | input | selection (as gimp3-batch.py reads it) | procedure | run mode | GIMP values | filterhost arguments
# "-repeat" runs with the last values: those of the last run through the dialog, which scripts' calls
# leave alone; in a new profile the defaults. "refused:" cases must fail with that text and leave the
# image alone.
cases=(
  "calmora-rgb8|rgb8|0|plug-in-calmora|noninteractive|$calmora_gimp suggest=0|$calmora_host"
  "calmora-rgb8-repeat|rgb8|0|plug-in-calmora|last-values||$calmora_defaults"
  "calmora-rgb8-sel|rgb8|1|plug-in-calmora|noninteractive|$calmora_gimp|$calmora_host"
  "calmora-rgb8-offset|rgb8|2|plug-in-calmora|noninteractive|$calmora_gimp|$calmora_host"
  "calmora-rgb16|rgb16|0|plug-in-calmora|noninteractive|$calmora_gimp|$calmora_host"
  "calmora-rgb16-sel|rgb16|1|plug-in-calmora|noninteractive|$calmora_gimp|$calmora_host"
  "calmora-grey8|grey8|0|plug-in-calmora|noninteractive|$calmora_gimp|$calmora_host"
  "calmora-grey16-sel|grey16|1|plug-in-calmora|noninteractive|$calmora_gimp|$calmora_host"
  "calmora-suggest|rgb8|0|plug-in-calmora|noninteractive|$calmora_gimp suggest=1|--suggest"
  "acutix-rgb8|rgb8|0|plug-in-acutix|noninteractive|$acutix_gimp|$acutix_host"
  "acutix-rgb8-repeat|rgb8|0|plug-in-acutix|last-values||"
  "acutix-rgb8-sel|rgb8|1|plug-in-acutix|noninteractive|$acutix_gimp|$acutix_host"
  "acutix-rgb8-offset|rgb8|2|plug-in-acutix|noninteractive|$acutix_gimp|$acutix_host"
  "acutix-rgb16|rgb16|0|plug-in-acutix|noninteractive|$acutix_gimp|$acutix_host"
  "acutix-float|rgb16|3|plug-in-acutix|noninteractive|$acutix_gimp|$acutix_host"
  "acutix-grey8-sel|grey8|1|plug-in-acutix|noninteractive|$acutix_gimp|$acutix_host"
  "acutix-grey16|grey16|0|plug-in-acutix|noninteractive|$acutix_gimp|$acutix_host"
  # The dialog needs a display, and this GIMP has none.
  "acutix-interactive|rgb8|0|plug-in-acutix|interactive||refused:the dialog needs a display"
  # Within GIMP's limits, refused by the plug-in after its own message, which must reach the script.
  "calmora-refused|rgb8|0|plug-in-calmora|noninteractive|sigma=1e30|refused:sigma 1e+28 is too large"
)
: >"$work/cases.txt"
for c in "${cases[@]}"; do
  IFS='|' read -r name input selected procedure mode gimp_values _ <<<"${c//$'\n'/ }"
  echo "$name|$input|$selected|$procedure|$mode|$(echo $gimp_values)" >>"$work/cases.txt"
done

batch() { # log, Python statements ...
  local log=$1
  shift
  local commands=()
  for statement in "$@"; do commands+=(-b "$statement"); done
  timeout 300 "$gimp" -i -d -f --batch-interpreter=python-fu-eval "${commands[@]}" --quit >"$log" 2>&1 || true
}
batch "$work/batch.log" "work = '$work'; exec(open('$here/gimp3-batch.py').read())"

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
# (Every plug-in of GIMP 3.0.4 may warn "gimp_flush(): error: Broken pipe" as it ends.)
if grep -E "Plug-in crashed|calmora-gimp3.*(CRITICAL|WARNING)|experienced a calling error" "$work/batch.log" |
  grep -v "gimp_flush(): error: Broken pipe"; then
  fail "GIMP's log reports an error (see $work/batch.log)"
fi

# The registrations scripts and the menu see.
expect_registered() { # text of a line of procedures.txt
  grep -qxF "$1" "$work/procedures.txt" 2>/dev/null || fail "registration: no line \"$1\" in $work/procedures.txt"
}
expect_registered "plug-in-calmora menu Calmora... <Image>/Filters/Enhance"
expect_registered "plug-in-acutix menu Acutix... <Image>/Filters/Enhance"
calmora_names=$(awk '$1 == "plug-in-calmora" && $2 == "argument" { print $3 }' "$work/procedures.txt" | tr '\n' ' ')
[[ $calmora_names == "run-mode image drawables initial-gaussian amplitude sharpness anisotropy alpha sigma gfact dl da gauss-prec fast-approx alt-amplitude iterations interpolation suggest " ]] ||
  fail "registration: plug-in-calmora's arguments are $calmora_names"
acutix_names=$(awk '$1 == "plug-in-acutix" && $2 == "argument" { print $3 }' "$work/procedures.txt" | tr '\n' ' ')
[[ $acutix_names == "run-mode image drawables radius amount-plus amount-minus gamma threshold highlight light midtone shadow " ]] ||
  fail "registration: plug-in-acutix's arguments are $acutix_names"
# Limits and defaults as the dialog has them: percent for fractions, a closed range for a choice.
expect_registered "plug-in-calmora argument anisotropy gdouble 0 100 30"
expect_registered "plug-in-calmora argument interpolation gint 0 2 0"
expect_registered "plug-in-calmora argument suggest gint 0 1 0"

for c in "${cases[@]}"; do
  IFS='|' read -r name input selected procedure mode gimp_values host_args <<<"${c//$'\n'/ }"
  status=$(awk -v n="$name" '$1 == n { $1 = ""; print substr($0, 2) }' "$work/status.txt" 2>/dev/null)
  if [[ $host_args == refused:* ]]; then
    [[ $status == execution-error* || $status == calling-error* ]] ||
      fail "$name: GIMP reports \"${status:-nothing}\", not a failure"
    [[ $status == *"${host_args#refused:}"* ]] || fail "$name: the failure does not say \"${host_args#refused:}\""
    "$tool" same "$work/in/$input.png" "$work/gimp/$name.png" || fail "$name: the refused run changed the image"
    continue
  fi
  [[ $status == success* ]] || fail "$name: GIMP reports \"${status:-nothing}\""
  if [[ ! -s $work/gimp/$name.png ]]; then
    fail "$name: GIMP wrote no result"
    continue
  fi
  mask=()
  rect=("${sel[@]}")
  [[ $selected == 1 ]] && mask=(--mask "$work/in/mask.png")
  [[ $selected == 2 ]] && mask=(--mask "$work/in/mask-offset.png") rect=("${layer_sel[@]}")
  eval "host_argv=($host_args)"
  plugin_name=Calmora
  [[ $procedure == plug-in-acutix ]] && plugin_name=Acutix
  if ! "$filterhost" --plugins "$plugins" run "$plugin_name" "$work/in/$input.png" "${mask[@]}" "${host_argv[@]}" \
    -o "$work/host/$name.png" >"$work/host/$name.log" 2>&1; then
    fail "$name: filterhost failed: $(cat "$work/host/$name.log")"
    continue
  fi
  "$tool" same "$work/host/$name.png" "$work/gimp/$name.png" || fail "$name: GIMP's result is not filterhost's"
  if [[ $selected == 1 || $selected == 2 ]]; then
    "$tool" outside "$work/in/$input.png" "$work/gimp/$name.png" "${rect[@]}" || fail "$name: outside the selection"
  fi
done

# A run ended from outside, as GIMP ends a plug-in whose progress the user cancels (it kills the
# process): the worker must end with the plug-in's process, and the image stay as it was loaded.
big=$work/in/big.png kept=$work/gimp/killed-run.png
# 40 passes over 3 megapixels: far longer than the worker may take to go.
"$tool" make 2000 1500 8 rgb "$big"
batch "$work/killed.log" \
  "from gi.repository import Gimp, Gio
image = Gimp.file_load(Gimp.RunMode.NONINTERACTIVE, Gio.File.new_for_path('$big'))
p = Gimp.get_pdb().lookup_procedure('plug-in-calmora')
config = p.create_config()
config.set_property('run-mode', Gimp.RunMode.NONINTERACTIVE)
config.set_property('image', image)
config.set_core_object_array('drawables', image.get_layers())
config.set_property('iterations', 40)
p.run(config)" \
  "from gi.repository import Gimp, Gio
Gimp.file_save(Gimp.RunMode.NONINTERACTIVE, Gimp.get_images()[0], Gio.File.new_for_path('$kept'), None)" &
session=$!
below() { # pid ancestor: whether ancestor is pid's parent, or its parent's, …
  local pid=$1
  while [[ -n $pid && $pid -gt 1 ]]; do
    [[ $pid == "$2" ]] && return 0
    pid=$(awk '{print $4}' "/proc/$pid/stat" 2>/dev/null || true)
  done
  return 1
}
running() { [[ -e /proc/$1 ]] && [[ $(awk '{print $3}' "/proc/$1/stat" 2>/dev/null) != Z ]]; }
plugin_pid="" worker_pid=""
for _ in $(seq 1200); do
  plugin_pid=""
  for pid in $(pgrep -x calmora-gimp3 || true); do below "$pid" "$session" && plugin_pid=$pid; done
  if [[ -n $plugin_pid ]]; then worker_pid=$(ps -o pid= --ppid "$plugin_pid" | tr -d ' ' || true); fi
  [[ -n $worker_pid ]] && break
  sleep 0.1
done
if [[ -z $worker_pid ]]; then
  fail "killed run: the plug-in's worker never started"
else
  sleep 0.5
  kill -KILL "$plugin_pid" 2>/dev/null || fail "killed run: the plug-in had ended before it was killed"
  tenths=0
  while running "$worker_pid" && ((tenths < 100)); do
    sleep 0.1
    tenths=$((tenths + 1))
  done
  if running "$worker_pid"; then
    fail "killed run: the worker $worker_pid still runs 10 s after its plug-in was killed"
    kill -KILL "$worker_pid" 2>/dev/null || true
  else
    echo "killed run: the worker ended within $((tenths / 10)).$((tenths % 10)) s of its plug-in"
  fi
fi
wait "$session" || true
"$tool" same "$kept" "$big" || fail "killed run: the image is not the one loaded"

if ((failures)); then
  echo "gimp3 headless test: $failures failure(s); GIMP's log:"
  cat "$work/batch.log"
  exit 1
fi
echo "gimp3 headless test: ${#cases[@]} cases, the registrations and the killed run passed"
