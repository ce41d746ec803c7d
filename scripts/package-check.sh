#!/usr/bin/env bash
# The Debian package in a fresh Debian 12 root (run as root): packs BUILD_DIR with CPack, makes a
# minimal bookworm root with debootstrap from this machine's own apt sources, installs the package
# there with apt (which brings the declared dependencies), runs the main job from the PATH, checks
# that the GIMP 2.10 plug-in program lands in GIMP's plug-in folder, removes the package again and
# checks that nothing of it is left. The root is removed afterwards.
#   package-check.sh [BUILD_DIR]   (default: build)
set -euo pipefail
source_tree=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-build}")
if [[ $(id -u) -ne 0 ]]; then
  echo "package-check: debootstrap and chroot need root" >&2
  exit 1
fi
# shellcheck source=debian-archive.sh
source "$source_tree/scripts/debian-archive.sh"

work="$build/package-check"
root="$work/root"
mounts=()
cleanup() {
  for ((i = ${#mounts[@]} - 1; i >= 0; --i)); do
    umount "${mounts[i]}" 2>/dev/null || umount --lazy "${mounts[i]}" || true
  done
  # Nothing may be mounted below the root when it is removed.
  if ! awk -v root="$root" 'index($2, root) == 1 { found = 1 } END { exit !found }' /proc/self/mounts; then
    rm -rf "$work"
  fi
}
trap cleanup EXIT

rm -rf "$work"
mkdir -p "$work"
(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" >cpack.log 2>&1) || {
  tail -n 30 "$work/cpack.log" >&2
  exit 1
}
package=$(ls "$work"/*.deb)
echo "package-check: $(basename "$package"), $(du -k "$package" | cut -f1) KiB; depends on:"
dpkg-deb -f "$package" Depends | tr ',' '\n' | sed 's/^ */  /'

uri=$(archive_uri) || {
  echo "package-check: no Debian archive in this machine's apt sources" >&2
  exit 1
}
echo "package-check: debootstrap bookworm (minbase)"
debootstrap --variant=minbase bookworm "$root" "$uri" >"$work/debootstrap.log" 2>&1 || {
  tail -n 30 "$work/debootstrap.log" >&2
  exit 1
}
for m in proc dev; do
  mkdir -p "$root/$m"
  if [[ $m == proc ]]; then mount -t proc proc "$root/proc"; else mount --bind /dev "$root/dev"; fi
  mounts+=("$root/$m")
done
cp -L /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
cp "$package" "$root/tmp/calmora.deb"
cp "$source_tree/samples/coffee-noisy.png" "$root/tmp/in.png"

in_root() {
  chroot "$root" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
    LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"
}

in_root apt-get update -qq
echo "package-check: installing"
in_root apt-get install -y -qq --no-install-recommends /tmp/calmora.deb >"$work/install.log" 2>&1 || {
  tail -n 30 "$work/install.log" >&2
  exit 1
}
in_root bash -euo pipefail -c '
  cd /tmp
  command -v filterhost
  filterhost --version
  filterhost run Calmora in.png -o out.png --suggest
  test -s out.png
  link=/usr/lib/gimp/2.0/plug-ins/calmora-gimp/calmora-gimp
  test -x "$link" || { echo "package-check: $link is not an executable program" >&2; exit 1; }
  echo "GIMP 2.10 plug-in: $link -> $(readlink -f "$link")"
'
echo "package-check: removing"
in_root apt-get purge -y -qq calmora >"$work/remove.log" 2>&1 || {
  tail -n 30 "$work/remove.log" >&2
  exit 1
}
left=$(in_root bash -c 'ls -d /usr/bin/filterhost /usr/lib/calmora /usr/lib/gimp/2.0/plug-ins/calmora-gimp \
  /usr/share/doc/calmora 2>/dev/null' || true)
if [[ -n $left ]]; then
  echo "package-check: left after removal:" >&2
  echo "$left" >&2
  exit 1
fi
echo "package-check: installed, ran and removed cleanly"
