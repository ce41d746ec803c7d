#!/usr/bin/env bash
# A Debian 13 (trixie) root for building and testing the GIMP 3 plug-in (run as root):
#   debian13-root.sh ROOT                 makes ROOT if it is not there yet
#   debian13-root.sh ROOT COMMAND ...     then runs COMMAND inside it, in /src
#   debian13-root.sh --remove ROOT        removes ROOT, unless something is still mounted in it
# ROOT is made with debootstrap from the Debian archive that this machine's own apt sources name,
# and gets the packages the build and the GIMP 3 tests need. While COMMAND runs, /proc, /dev,
# /dev/pts, /dev/shm and the source tree (at /src) are mounted in the root; they are unmounted
# again however the script ends. A root is made for one CI run and reused only within it.
#   ROOT_PACKAGES  packages to install on top (the screenshots want an X server and its tools)
set -euo pipefail
source_tree=$(cd "$(dirname "$0")/.." && pwd)
remove=""
[[ ${1:-} == --remove ]] && remove=1 && shift
if (($# < 1)); then
  echo "usage: debian13-root.sh ROOT [COMMAND ...] | --remove ROOT" >&2
  exit 64
fi
root=$(realpath -m "$1")
shift
if [[ $(id -u) -ne 0 ]]; then
  echo "debian13-root: debootstrap, chroot and mount need root" >&2
  exit 1
fi

packages=(
  cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev
  libpng-dev zlib1g-dev libisal-dev libtiff-dev libjpeg62-turbo-dev libcli11-dev nlohmann-json3-dev
  libegl-dev libgl-dev libegl1 libegl-mesa0
  qt6-base-dev
  gimp libgimp-3.0-dev python3-gi
  ${ROOT_PACKAGES:-}
)

# archive_uri: the Debian archive of this machine's apt sources.
# shellcheck source=debian-archive.sh
source "$source_tree/scripts/debian-archive.sh"

mounted_below() { # the mount points at or under the root, deepest first
  awk -v root="$root" '$2 == root || index($2, root "/") == 1 { print $2 }' /proc/self/mounts | sort -r
}

make_root() {
  local uri
  uri=$(archive_uri) || {
    echo "debian13-root: no Debian archive in this machine's apt sources" >&2
    exit 1
  }
  if [[ -n $(mounted_below) ]]; then
    echo "debian13-root: something is still mounted under $root; not removing it" >&2
    exit 1
  fi
  rm -rf "$root"
  mkdir -p "$root"
  echo "debian13-root: debootstrap trixie from $uri into $root"
  debootstrap --variant=minbase trixie "$root" "$uri" >"$root.debootstrap.log" 2>&1 || {
    tail -n 30 "$root.debootstrap.log" >&2
    exit 1
  }
  rm -f "$root.debootstrap.log"
}

if [[ -n $remove ]]; then
  if [[ -n $(mounted_below) ]]; then
    echo "debian13-root: something is still mounted under $root; not removing it" >&2
    exit 1
  fi
  rm -rf "$root" "$root.debootstrap.log"
  exit 0
fi

if [[ ! -e $root/.calmora-root ]]; then
  make_root
  fresh=1
fi

# Mounted while the root is in use; undone on every way out. Processes still running inside the
# root (a server a test left behind) are ended first, by pid, so that nothing holds the mounts.
mounts=()
cleanup() {
  local pid
  for proc in /proc/[0-9]*; do
    pid=${proc#/proc/}
    [[ $pid == "$$" ]] && continue
    [[ $(readlink "$proc/root" 2>/dev/null) == "$root" ]] && kill -KILL "$pid" 2>/dev/null
  done
  for ((i = ${#mounts[@]} - 1; i >= 0; --i)); do
    umount "${mounts[i]}" 2>/dev/null || umount --lazy "${mounts[i]}" ||
      echo "debian13-root: could not unmount ${mounts[i]}" >&2
  done
  mounts=()
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

mount_in_root() { # target inside the root, mount arguments ...
  local target=$root$1
  shift
  mkdir -p "$target"
  mount "$@" "$target"
  mounts+=("$target")
}
mount_in_root /proc -t proc proc
mount_in_root /dev --bind /dev
mount_in_root /dev/pts -t devpts -o newinstance,ptmxmode=0666 devpts
mount_in_root /dev/shm -t tmpfs -o mode=1777 tmpfs
mount_in_root /src --bind "$source_tree"
cp -L /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true

in_root() {
  chroot "$root" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
    LANG=C.UTF-8 TERM=dumb DEBIAN_FRONTEND=noninteractive "$@"
}

missing=()
for p in "${packages[@]}"; do
  in_root dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "debian13-root: installing ${#missing[@]} package(s) and their dependencies"
  in_root apt-get update -qq
  in_root apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  in_root apt-get clean
fi
[[ -n ${fresh:-} ]] && touch "$root/.calmora-root"

if (($#)); then
  in_root /bin/bash -c 'cd /src && exec "$@"' bash "$@"
fi
