#!/usr/bin/env bash
# Installs what the build needs (Debian 12, as root), then configures and builds. debootstrap makes
# the Debian 13 root in which CI builds and tests the GIMP 3 plug-in (scripts/debian13-root.sh).
#   BUILD_DIR   build folder (default: build)
#   CMAKE_ARGS  extra arguments for the configure step
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  cmake ninja-build g++ pkg-config
  libgtest-dev libgmock-dev
  libpng-dev zlib1g-dev libisal-dev libtiff-dev libdeflate-dev libjpeg62-turbo-dev libcli11-dev nlohmann-json3-dev
  locales
  libegl-dev libgl-dev libegl1 libegl-mesa0 libgl1-mesa-dri
  clang libclang-rt-14-dev
  clang-format
  qt6-base-dev fonts-dejavu-core xvfb xauth xdotool
  util-linux
  gimp libgimp2.0-dev gtk2-engines-pixbuf
  # The Windows files and their tests (also the host interface's Win32 layout check in .ci/run);
  # the 32-bit Mesa drivers for OpenGL in the 32-bit worker under Wine.
  g++-mingw-w64-x86-64 g++-mingw-w64-i686 mingw-w64-tools wine wine64 wine32:i386
  libgl1-mesa-dri:i386 libglx-mesa0:i386
  debootstrap # the Debian 13 root of the GIMP 3 plug-in and the Debian 12 root of the package check (.ci/run)
  dpkg-dev    # dpkg-shlibdeps: the package's dependencies
)
# The Windows files' tests run the 32-bit worker under Wine, whose 32-bit part is an i386 package.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  if [[ $(id -u) -ne 0 ]]; then
    echo "setup: the i386 architecture is missing (for wine32); run as root to add it" >&2
    exit 1
  fi
  dpkg --add-architecture i386
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  if [[ $(id -u) -ne 0 ]]; then
    echo "setup: missing packages ${missing[*]}; run as root to install them" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The dialog's number tests run under a comma locale and fail when it is missing.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  if [[ $(id -u) -ne 0 ]]; then
    echo "setup: the de_DE.UTF-8 locale is missing; run as root to generate it" >&2
    exit 1
  fi
  sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen
  grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' >>/etc/locale.gen
  locale-gen
fi

build_dir=${BUILD_DIR:-build}
# shellcheck disable=SC2086
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo ${CMAKE_ARGS:-}
cmake --build "$build_dir"
