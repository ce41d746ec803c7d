#!/usr/bin/env bash
# Cross-builds the Windows files with MinGW-w64 into build-windows/ and, with --test, runs their
# tests under Wine.
#   build-windows/i686     Calmora-helper.exe (32-bit) and the engines' tests in 32 bits
#   build-windows/x86_64   Calmora.8bf, Acutix.8bf (64-bit), the Win32 dialogs and their tests, against
#                          the 32-bit worker
#   build-windows/plugins  the deliverables side by side, with filterhost.exe, which finds the
#                          plug-ins in its own folder
# Wine runs in a private prefix (build-windows/wine-prefix, or $WINEPREFIX) with one wineserver for
# the whole job (one of the prefix's left running is ended first), ended at the end; the tests that
# need a display get a private Xvfb, also ended.
#   CMAKE_ARGS  extra arguments for both configure steps
#   CTEST_ARGS  extra arguments for ctest
set -euo pipefail
cd "$(dirname "$0")/.."
root=build-windows
run_tests=0
[[ ${1:-} == --test ]] && run_tests=1

# Wine runs the build's own encoder of the plug-ins' resources, and the tests.
export WINEPREFIX=${WINEPREFIX:-$PWD/$root/wine-prefix}
export WINEDEBUG=-all
# No display for the tests: message boxes and windows go to Wine's null driver.
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$WINEPREFIX"
# The prefix's own server (and only it) is ended at the start and at the exit: one left from an
# earlier run keeps that run's desktop, bound to a display that is gone, and every window the
# display tests make then fails at once ("CreateWindow 0").
xvfb_pid=
display_file=
end_wineserver() {
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
}
clean_up() {
  end_wineserver
  [[ -z $xvfb_pid ]] || kill "$xvfb_pid" 2>/dev/null || true
  [[ -z $display_file ]] || rm -f "$display_file"
}
trap clean_up EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
end_wineserver
# One persistent server for the job.
wineserver -p
[[ -d $WINEPREFIX/drive_c ]] || wine wineboot --init >/dev/null 2>&1
# A crash the tests cause on purpose ends the process instead of starting Wine's debugger, in both
# views of the registry: `wine reg` alone writes the 32-bit one, and a 64-bit crash then ran
# `winedbg --auto`: 4 s a crash alone, and the crash test took up to 110 s under the stage's load.
without_debugger() { # registry file's section, reg.exe's view
  section="[$1]" awk 'index($0, "[") == 1 { inside = index($0, ENVIRON["section"]) == 1 }
    inside && $0 == "\"Auto\"=\"0\"" { auto = 1 } inside && $0 == "\"Debugger\"=\"\"" { none = 1 }
    END { exit !(auto && none) }' "$WINEPREFIX/system.reg" 2>/dev/null && return
  local key='HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug'
  wine reg add "$key" /v Auto /t REG_SZ /d 0 /f "/reg:$2" >/dev/null 2>&1
  wine reg add "$key" /v Debugger /t REG_SZ /d '' /f "/reg:$2" >/dev/null 2>&1
}
without_debugger 'Software\\Microsoft\\Windows NT\\CurrentVersion\\AeDebug' 64
without_debugger 'Software\\Wow6432Node\\Microsoft\\Windows NT\\CurrentVersion\\AeDebug' 32
# Windows not left to a window manager: without one (Xvfb) hiding a managed window waits 2 s for
# a state change that never comes, and every dialog test hides its dialog.
grep -qs '"Managed"="N"' "$WINEPREFIX/user.reg" ||
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
# The prefix's services start with the first program and live as long as the server: started here,
# they hold none of the build tool's output pipes open (which would keep it waiting).
wine cmd.exe /c exit </dev/null >/dev/null 2>&1 || true

# shellcheck disable=SC2086
configure() { # folder, toolchain, subsystems, extra arguments ...
  local dir=$1 toolchain=$2 subsystems=$3
  shift 3
  cmake -S . -B "$root/$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_TOOLCHAIN_FILE="cmake/$toolchain" \
    -DCALMORA_BUILD_BENCH=OFF -DCALMORA_SUBSYSTEMS="$subsystems" -DCALMORA_TEST_SUBSYSTEMS="common;algorithm;$subsystems" \
    "$@" ${CMAKE_ARGS:-}
}

configure i686 mingw-w64-i686.cmake "calmora;worker"
cmake --build "$root/i686" -j"${BUILD_JOBS:-$(nproc)}"
worker32=$PWD/$root/i686/plugins/Calmora-helper.exe
configure x86_64 mingw-w64-x86_64.cmake "calmora;acutix;worker;host;ui;filterhost" -DCALMORA_WORKER_PROGRAM="$worker32"
cmake --build "$root/x86_64" -j"${BUILD_JOBS:-$(nproc)}"

mkdir -p "$root/plugins"
cp "$worker32" "$root/plugins/"
for f in "$root"/x86_64/plugins/*.8bf; do
  [[ -e $f ]] && cp "$f" "$root/plugins/"
done
cp "$root/x86_64/bin/filterhost.exe" "$root/plugins/"
echo "build-windows: $(ls "$root/plugins" | tr '\n' ' ')"

((run_tests)) || exit 0
# Wine's desktop starts with the first program that needs it and keeps that program's standard
# error open until it closes, a few seconds after its last program: a test that started it seemed
# to ctest to last for the rest of the run (the crash-handler test: 50 and 90 s on two processors).
# A program of the script's own starts it for each half and holds it, its output in a file.
keep_desktop() {
  local ready=$root/desktop-keeper.out
  rm -f "$ready"
  wine "$root/x86_64/bin/desktop_keeper.exe" </dev/null >"$ready" 2>/dev/null &
  for _ in $(seq 600); do
    grep -qs ready "$ready" && return
    sleep 0.1
  done
  echo "build-windows: the desktop keeper did not start" >&2
  exit 1
}
# The first program of each width sets the prefix up for it, which may take longer than a test
# list's discovery may: one of each first (the worker, which exits with its message).
wine "$root/i686/plugins/Calmora-helper.exe" >/dev/null 2>&1 || true
wine "$root/x86_64/bin/Calmora-helper.exe" >/dev/null 2>&1 || true
keep_desktop
# Tests that need an X display (OpenGL through Wine's X11 driver, the dialogs) run apart, on a
# private Xvfb.
display_tests='^(calmora_gpu_tests|ui_win32_tests|plugin_window_tests|filterhost_dialog_tests)$'
status=0
for dir in i686 x86_64; do
  # A test program that Wine failed to start ("Application could not be started", seen on a loaded
  # machine) or ended with a fault after all its tests had passed (seen once in about 2,500 programs
  # at -j6, i686) is tried once more; the first failure stays in the log, and a test that fails twice
  # fails the stage.
  # A run only counts when ctest's summary says every listed test passed (scripts/checked-ctest.sh).
  # shellcheck disable=SC2086
  bash scripts/checked-ctest.sh "$root/$dir" -j"${TEST_JOBS:-$(nproc)}" --output-on-failure --repeat until-pass:2 \
    -LE "$display_tests" ${CTEST_ARGS:-} || status=1
done

# Xvfb picks a free display number and writes it to the descriptor given.
display_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$display_file" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do
  [[ -s $display_file ]] && break
  sleep 0.1
done
[[ -s $display_file ]] || { echo "build-windows: Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(head -n1 "$display_file")
# Mesa's llvmpipe with two threads and no shader cache (a cached program shows no compiler
# messages), as the Linux graphics-card tests have it.
export GALLIUM_DRIVER=llvmpipe LP_NUM_THREADS=2 MESA_SHADER_CACHE_DISABLE=true
# A new server for the display: Wine's desktop lives a few seconds after its last program, and one
# made without a display then serves every program that starts meanwhile, for as long as they keep
# coming. Its windows cannot be made ("CreateWindow 0"), and every display test failed.
end_wineserver
wineserver -p
wine cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
# The first program of each width on the new display waits for Wine's desktop to start there.
wine "$root/i686/plugins/Calmora-helper.exe" >/dev/null 2>&1 || true
wine "$root/x86_64/bin/Calmora-helper.exe" >/dev/null 2>&1 || true
keep_desktop
for dir in i686 x86_64; do
  # shellcheck disable=SC2086
  bash scripts/checked-ctest.sh "$root/$dir" -j"${TEST_JOBS:-$(nproc)}" --output-on-failure --repeat until-pass:2 \
    -L "$display_tests" ${CTEST_ARGS:-} || status=1
done
exit $status
