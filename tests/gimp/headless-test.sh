#!/usr/bin/env bash
# The GIMP plug-in in a headless GIMP: one batched Script-Fu session with a private profile runs
# both filters on 8- and 16-bit RGB and grey PNGs, with and without a rectangular selection, and
# with the suggest flag; each result must equal filterhost's on the same file and selection, and
# nothing outside the selection may change; runs the plug-in refuses must fail in Script-Fu with the
# plug-in's message. GIMP's exit code is always 0, so the log and the output files decide.
#   headless-test.sh GIMP_CONSOLE GIMP_PLUGIN FILTERHOST IMAGE_TOOL WORK_FOLDER
set -euo pipefail
gimp=$1 plugin=$2 filterhost=$3 tool=$4 work=$5

rm -rf "$work"
mkdir -p "$work/profile/plug-ins/calmora-gimp" "$work/profile/"{brushes,gradients,patterns,palettes} "$work/home" "$work/in" "$work/gimp" "$work/host"
# A link keeps /proc/self/exe in the build tree, beside the .8bf files.
ln -s "$plugin" "$work/profile/plug-ins/calmora-gimp/calmora-gimp"
export GIMP2_DIRECTORY=$work/profile HOME=$work/home XDG_CONFIG_HOME=$work/home/.config
unset DISPLAY WAYLAND_DISPLAY
plugins=$(dirname "$(dirname "$(readlink -f "$plugin")")")

# Selection: x y w h, away from the edges so that the grown bounds stay inside the image.
sel=(200 120 60 50)
"$tool" make 320 200 8 rgb "$work/in/rgb8.png"
"$tool" make 320 200 16 rgb "$work/in/rgb16.png"
"$tool" make 320 200 8 grey "$work/in/grey8.png"
"$tool" mask 320 200 "${sel[@]}" "$work/in/mask.png"
# A layer moved by (30, 20): the same image selection covers other layer pixels.
offset=(30 20)
layer_sel=($((sel[0] - offset[0])) $((sel[1] - offset[1])) "${sel[2]}" "${sel[3]}")
"$tool" mask 320 200 "${layer_sel[@]}" "$work/in/mask-offset.png"

# name | input | selected (0 none, 1 the rectangle, 2 the rectangle on the moved layer, 3 none on the
# image converted to float, which the plug-in exchanges as 16-bit) | GIMP call after image and drawable | filterhost arguments
# filterhost is given every value too: a key left out is not always the same as its default given.
calmora_args="0 40 70 30 60 110 100 80 30 200 1 1 1 0"
calmora_host="initial\\ gaussian=0 amplitude=40 sharpness=70 anisotropy=30 alpha=60 sigma=110 gfact=100 dl=80 da=30
  gauss\\ precision=200 fast\\ approximation=true alt.\\ amplitude=true iterations=1 interpolation=nearest"
acutix_args="3 1.5 0.2 1.8 0 100 100 100 100"
acutix_host="radius=3 amount\\ +=1.5 amount\\ -=0.2 gamma=1.8 threshold=0 highlight=100 light=100 midtone=100 shadow=100"
cases=(
  "calmora-rgb8|rgb8|0|plug-in-calmora|$calmora_args 0|$calmora_host"
  "calmora-rgb8-sel|rgb8|1|plug-in-calmora|$calmora_args 0|$calmora_host"
  "calmora-rgb8-offset|rgb8|2|plug-in-calmora|$calmora_args 0|$calmora_host"
  "calmora-rgb8-repeat|rgb8|0|plug-in-calmora|$calmora_args 0|$calmora_host"
  "calmora-rgb16|rgb16|0|plug-in-calmora|$calmora_args 0|$calmora_host"
  "calmora-rgb16-sel|rgb16|1|plug-in-calmora|$calmora_args 0|$calmora_host"
  "calmora-grey8|grey8|0|plug-in-calmora|$calmora_args 0|$calmora_host"
  "calmora-suggest|rgb8|0|plug-in-calmora|$calmora_args 1|--suggest"
  "acutix-rgb8|rgb8|0|plug-in-acutix|$acutix_args|$acutix_host"
  "acutix-rgb8-repeat|rgb8|0|plug-in-acutix|$acutix_args|$acutix_host"
  "acutix-rgb8-sel|rgb8|1|plug-in-acutix|$acutix_args|$acutix_host"
  "acutix-rgb8-offset|rgb8|2|plug-in-acutix|$acutix_args|$acutix_host"
  "acutix-rgb16|rgb16|0|plug-in-acutix|$acutix_args|$acutix_host"
  "acutix-float|rgb16|3|plug-in-acutix|$acutix_args|$acutix_host"
  "acutix-rgb16-sel|rgb16|1|plug-in-acutix|$acutix_args|$acutix_host"
)

# Script-Fu forgets definitions between batch commands, so each case is written out whole; one
# failing case leaves the others running.
batch=()
for c in "${cases[@]}"; do
  IFS='|' read -r name input selected procedure gimp_args host_args <<<"$c"
  select=""
  [[ $selected == 3 ]] && select="(gimp-image-convert-precision image PRECISION-FLOAT-GAMMA)"
  [[ $selected == 1 || $selected == 2 ]] && select="(gimp-image-select-rectangle image CHANNEL-OP-REPLACE ${sel[*]})"
  [[ $selected == 2 ]] && select="(gimp-layer-set-offsets drawable ${offset[*]}) $select"
  in=$work/in/$input.png out=$work/gimp/$name.png run_mode=RUN-NONINTERACTIVE
  # Repeating replays what the earlier call of the procedure in this session remembered.
  [[ $name == *-repeat ]] && run_mode=RUN-WITH-LAST-VALS
  batch+=(-b "(let* ((image (car (file-png-load RUN-NONINTERACTIVE \"$in\" \"$in\")))
         (drawable (car (gimp-image-get-active-drawable image))))
    $select
    ($procedure $run_mode image drawable $gimp_args)
    (file-png-save2 RUN-NONINTERACTIVE image drawable \"$out\" \"$out\" 0 9 0 0 0 0 0 0 0)
    (gimp-image-delete image))")
done
batch+=(-b '(gimp-quit 0)')

# The first start builds the private profile (fonts, plug-in registry).
timeout 300 "$gimp" -i -d -f -b '(gimp-quit 0)' >"$work/warm-up.log" 2>&1 || true
timeout 300 "$gimp" -i -d -f "${batch[@]}" >"$work/batch.log" 2>&1 || true

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
if grep -E "batch command experienced an execution error|Plug-in crashed|calling error" "$work/batch.log"; then
  fail "GIMP's log reports an error (see $work/batch.log)"
fi
for c in "${cases[@]}"; do
  IFS='|' read -r name input selected procedure gimp_args host_args <<<"$c"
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
    "$tool" outside "$work/in/$input.png" "$work/gimp/$name.png" "${rect[@]}" ||
      fail "$name: outside the selection"
  fi
done
# A run ended from outside, as GIMP ends a plug-in whose progress the user cancels (it kills the
# process): the worker must end with the plug-in's process, and the image stay as it was.
big=$work/in/big.png kept=$work/gimp/killed-run.png
# 40 passes over 3 megapixels: some 14 s on 15 threads, far longer than the worker may take to go.
"$tool" make 2000 1500 8 rgb "$big"
timeout 300 "$gimp" -i -d -f \
  -b "(let* ((image (car (file-png-load RUN-NONINTERACTIVE \"$big\" \"$big\")))
         (drawable (car (gimp-image-get-active-drawable image))))
    (plug-in-calmora RUN-NONINTERACTIVE image drawable 0 40 70 30 60 110 100 80 30 200 1 1 40 0 0))" \
  -b "(let* ((image (vector-ref (cadr (gimp-image-list)) 0))
         (drawable (car (gimp-image-get-active-drawable image))))
    (file-png-save2 RUN-NONINTERACTIVE image drawable \"$kept\" \"$kept\" 0 9 0 0 0 0 0 0 0))" \
  -b '(gimp-quit 0)' >"$work/killed.log" 2>&1 &
session=$!
running() { [[ -e /proc/$1 ]] && [[ $(awk '{print $3}' "/proc/$1/stat" 2>/dev/null) != Z ]]; }
plugin_pid="" worker_pid=""
for _ in $(seq 1200); do
  console=$(pgrep -P "$session" | head -n1 || true)
  if [[ -n $console ]]; then plugin_pid=$(pgrep -P "$console" -x calmora-gimp | head -n1 || true); fi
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

# Runs the plug-in refuses after its own message are execution errors carrying that message, so a
# script stops there instead of going on with the layer unchanged: one session per case, since
# Script-Fu stops a session's batch at its first error.
refused=(
  "amplitude -5|plug-in-calmora 0 -5 70 30 60 110 100 80 30 200 1 1 1 0 0|Invalid smoothing parameter: amplitude"
  "da 0|plug-in-calmora 0 40 70 30 60 110 100 80 0 200 1 1 1 0 0|dl>0, da>0, gauss_prec>0"
)
for c in "${refused[@]}"; do
  IFS='|' read -r name call message <<<"$c"
  in=$work/in/rgb8.png log=$work/refused-${name// /-}.log
  timeout 300 "$gimp" -i -d -f \
    -b "(let* ((image (car (file-png-load RUN-NONINTERACTIVE \"$in\" \"$in\")))
           (drawable (car (gimp-image-get-active-drawable image))))
      (${call%% *} RUN-NONINTERACTIVE image drawable ${call#* }))" \
    -b '(gimp-quit 0)' >"$log" 2>&1 || true
  if ! grep -q "execution error" "$log"; then
    fail "refused run ($name): not reported as an error (see $log)"
  elif ! grep -q "$message" "$log"; then
    fail "refused run ($name): the error does not carry the plug-in's message \"$message\" (see $log)"
  fi
done

if ((failures)); then
  echo "gimp headless test: $failures failure(s); GIMP's log:"
  cat "$work/batch.log"
  exit 1
fi
echo "gimp headless test: ${#cases[@]} cases, the killed run and ${#refused[@]} refused runs passed"
