#!/usr/bin/env bash
# Cross-builds the Windows files with MinGW-w64 into build-windows/ and, with --test, runs their
# tests under Wine.
#   build-windows/i686     Calmora-helper.exe (32-bit) and the engines' tests in 32 bits
#   build-windows/x86_64   Calmora.8bf, Acutix.8bf (64-bit) and their tests, against the 32-bit worker
#   build-windows/plugins  the deliverables side by side
# Wine runs in a private prefix (build-windows/wine-prefix, or $WINEPREFIX) with one wineserver for
# the whole job, ended at the end.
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
# One persistent server for the job (before anything else starts one for the prefix; one left
# running for this prefix serves as well).
wineserver -p || true
trap 'wineserver -k || true' EXIT
if [[ ! -d $WINEPREFIX/drive_c ]]; then
  wine wineboot --init >/dev/null 2>&1
  # A crash the tests cause on purpose ends the process instead of starting Wine's debugger.
  wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Auto /t REG_SZ /d 0 /f >/dev/null 2>&1
  wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /t REG_SZ /d '' /f >/dev/null 2>&1
fi
# The prefix's services start with the first program and live as long as the server: started here,
# they hold none of the build tool's output pipes open (which would keep it waiting).
wine cmd.exe /c exit </dev/null >/dev/null 2>&1 || true

# shellcheck disable=SC2086
configure() { # folder, toolchain, subsystems, extra arguments ...
  local dir=$1 toolchain=$2 subsystems=$3
  shift 3
  cmake -S . -B "$root/$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_TOOLCHAIN_FILE="cmake/$toolchain" \
    -DCALMORA_BUILD_BENCH=OFF -DCALMORA_SUBSYSTEMS="$subsystems" "$@" ${CMAKE_ARGS:-}
}

configure i686 mingw-w64-i686.cmake "calmora;worker"
cmake --build "$root/i686" -j"${BUILD_JOBS:-$(nproc)}"
worker32=$PWD/$root/i686/plugins/Calmora-helper.exe
configure x86_64 mingw-w64-x86_64.cmake "calmora;acutix;worker;host" -DCALMORA_WORKER_PROGRAM="$worker32"
cmake --build "$root/x86_64" -j"${BUILD_JOBS:-$(nproc)}"

mkdir -p "$root/plugins"
cp "$worker32" "$root/plugins/"
for f in "$root"/x86_64/plugins/*.8bf; do
  [[ -e $f ]] && cp "$f" "$root/plugins/"
done
echo "build-windows: $(ls "$root/plugins" | tr '\n' ' ')"

((run_tests)) || exit 0
# The first program of each width sets the prefix up for it, which may take longer than a test
# list's discovery may: one of each first (the worker, which exits with its message).
wine "$root/i686/plugins/Calmora-helper.exe" >/dev/null 2>&1 || true
wine "$root/x86_64/bin/Calmora-helper.exe" >/dev/null 2>&1 || true
status=0
for dir in i686 x86_64; do
  # A program Wine failed to start at all ("Application could not be started", seen on a loaded
  # machine) is tried once more; a test that fails twice fails the stage.
  # shellcheck disable=SC2086
  ctest --test-dir "$root/$dir" -j"${TEST_JOBS:-$(nproc)}" --output-on-failure --repeat until-pass:2 ${CTEST_ARGS:-} ||
    status=1
done
exit $status
