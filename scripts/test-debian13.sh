#!/usr/bin/env bash
# Runs the whole test suite on Debian 13 (GStreamer 1.26, libsoup 3.6, GLib 2.84) in a chroot of
# it, beside the Debian 12 machine the project builds on. The root is made once with debootstrap
# from the same mirror as this machine's packages and kept outside the source tree for the next
# run; the source tree is bound into it and built there into a tree of its own.
#
# Usage: scripts/test-debian13.sh [--shell | --package | -- COMMAND…] [ctest arguments…]
#   no arguments   - installs what the tests need inside the root, builds, runs every test, then
#                    the package's checks (--package)
#   --package      - builds the package there (scripts/package.sh), checks it with lintian,
#                    installs it with apt-get into a fresh Debian 13 and plays a station with it
#   --shell        - an interactive shell in the root, with the same mounts
#   -- COMMAND…    - runs COMMAND in the root, from the source tree
# Environment: ORVANE_DEBIAN13_ROOT (default /var/cache/orvanemenu/debian13), where the root lives;
# ORVANE_DEBIAN13_BUILD (default /var/tmp/orvanemenu-build), the build tree's path inside it.
# Needs root (debootstrap, mounts, chroot); CI runs as root.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
chroot_dir=${ORVANE_DEBIAN13_ROOT:-/var/cache/orvanemenu/debian13}
# Where the source tree and the build tree are seen inside the root: always the same paths, so
# the build tree and ccache stay valid whichever clone the tree was bound from.
inner_source=/src/orvanemenu
inner_build=${ORVANE_DEBIAN13_BUILD:-/var/tmp/orvanemenu-build}

if [ "$(id -u)" -ne 0 ]; then
  exec sudo --preserve-env=CI,ORVANE_DEBIAN13_ROOT,ORVANE_DEBIAN13_BUILD "$0" "$@"
fi

# The mirror this machine's own packages come from (deb822 sources or the one-line form).
host_mirror() {
  local uri
  uri=$(sed -n 's/^URIs:[[:space:]]*\([^[:space:]]*\).*/\1/p' /etc/apt/sources.list.d/*.sources 2>/dev/null \
    | grep -v -- '-security' | head -n 1 || true)
  [ -n "$uri" ] || uri=$(awk '$1 == "deb" && $3 !~ /security/ { print $2; exit }' /etc/apt/sources.list 2>/dev/null || true)
  [ -n "$uri" ] || { echo "test-debian13: no Debian mirror found in this machine's apt sources" >&2; exit 1; }
  echo "$uri"
}

# A root is usable once it is made whole and its marker written; a half-made one (a run stopped
# midway) is made again from scratch. The base is Debian 13 as debootstrap leaves it, never
# changed: the test root starts as a copy of it, and so does each fresh system the package is
# installed into.
base_dir=$chroot_dir-base
make_base() {
  [ -f "$base_dir/.orvane-root-ready" ] && return 0
  command -v debootstrap >/dev/null || "$source_dir/scripts/deps.sh" debian13
  local mirror started=$SECONDS
  mirror=$(host_mirror)
  echo "test-debian13: making a Debian 13 base in $base_dir (once; reused by later runs)"
  rm -rf "$base_dir.new"
  mkdir -p "$(dirname "$base_dir")"
  debootstrap --variant=minbase trixie "$base_dir.new" "$mirror" >"$base_dir.log" 2>&1 || {
    tail -n 30 "$base_dir.log" >&2
    exit 1
  }
  # A package's start-up script never runs in a root: no init system is there to start it.
  printf '#!/bin/sh\nexit 101\n' >"$base_dir.new/usr/sbin/policy-rc.d"
  chmod 755 "$base_dir.new/usr/sbin/policy-rc.d"
  touch "$base_dir.new/.orvane-root-ready"
  mv "$base_dir.new" "$base_dir"
  echo "test-debian13: base made in $((SECONDS - started)) s"
}

# A copy of the base at $1, with a machine id of its own (D-Bus and GLib want one).
copy_base() {
  rm -rf "$1.new"
  cp -a "$base_dir" "$1.new"
  tr -d '-' </proc/sys/kernel/random/uuid >"$1.new/etc/machine-id"
  rm -rf "$1"
  mv "$1.new" "$1"
}

make_root() {
  make_base
  [ -f "$chroot_dir/.orvane-root-ready" ] || copy_base "$chroot_dir"
}

# Everything below runs in a mount namespace of its own: whatever is mounted there goes with the
# namespace's last process, even when this script is killed; the trap unmounts it explicitly too.
if [ -z "${ORVANE_DEBIAN13_NAMESPACE:-}" ]; then
  make_root
  ORVANE_DEBIAN13_NAMESPACE=1 exec unshare --mount --propagation private "$0" "$@"
fi

mounted=()
private_tmp=$(mktemp -d /var/tmp/orvanemenu-debian13-tmp.XXXXXX)
fresh_root=""
cleanup() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount --lazy "${mounted[i]}" 2>/dev/null || true
  done
  rm -rf "$private_tmp"
  [ -z "$fresh_root" ] || rm -rf --one-file-system "$fresh_root"
}
trap cleanup EXIT

bind() { # bind SOURCE TARGET
  mkdir -p "$2"
  mount --bind "$1" "$2"
  mounted+=("$2")
}
# The system's own file systems, this machine's network settings and the private /tmp, in root $1.
system_mounts() {
  mkdir -p "$1/proc"
  mount -t proc proc "$1/proc" && mounted+=("$1/proc")
  bind /sys "$1/sys"
  bind /dev "$1/dev"
  bind /dev/pts "$1/dev/pts"
  bind /dev/shm "$1/dev/shm"
  bind "$private_tmp" "$1/tmp"
  cp -L /etc/resolv.conf "$1/etc/resolv.conf" 2>/dev/null || true
}
chmod 1777 "$private_tmp"
system_mounts "$chroot_dir"
bind "$source_dir" "$chroot_dir$inner_source"

in_root() {
  chroot "$chroot_dir" /usr/bin/env -i HOME=/root USER=root LOGNAME=root TERM="${TERM:-dumb}" \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 CI="${CI:-}" \
    ORVANE_BUILD_DIR="$inner_build" "$@"
}

# The package as scripts/package.sh makes it there passes lintian, installs with apt-get into a
# fresh Debian 13 system, and the program installed there plays.
package_check() {
  local package=/var/tmp/orvanemenu-package deb
  echo "test-debian13: the package"
  deb=$(in_root env ORVANE_PACKAGE_DIR=$package "$inner_source/scripts/package.sh" | tail -n 1) || return 1
  in_root lintian --fail-on error --tag-display-limit 0 "$deb" || { echo "FAIL: lintian on $deb"; return 1; }
  fresh_root=$(mktemp -d /var/tmp/orvanemenu-debian13-fresh.XXXXXX)
  copy_base "$fresh_root"
  system_mounts "$fresh_root"
  # The packages the test root fetched already are the same ones: apt takes them from there.
  bind "$chroot_dir/var/cache/apt/archives" "$fresh_root/var/cache/apt/archives"
  cp "$chroot_dir$deb" "$fresh_root/root/"
  chroot "$fresh_root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive \
    sh -c "apt-get update -qq && apt-get install -y -qq /root/$(basename "$deb")" >"$private_tmp/fresh-install.log" 2>&1 \
    || { tail -n 30 "$private_tmp/fresh-install.log"; echo "FAIL: apt-get install ./$(basename "$deb") in a fresh root"; return 1; }
  echo "test-debian13: installed into a fresh Debian 13: $(chroot "$fresh_root" dpkg-query -W orvanemenu)"
  # The installed system, seen from the test root, where the session and the broadcaster are.
  mkdir -p "$chroot_dir/var/tmp/installed-root"
  mount --rbind "$fresh_root" "$chroot_dir/var/tmp/installed-root" && mounted+=("$chroot_dir/var/tmp/installed-root")
  in_root "$inner_source/tests/packaging/installed_program_plays.py" /var/tmp/installed-root \
    || { echo "FAIL: the installed program did not play"; return 1; }
  echo "test-debian13: the installed program plays"
}

case "${1:-}" in
  --shell) in_root /bin/bash -c "cd $inner_source && exec bash -i" ;;
  --package) package_check ;;
  --) shift; in_root /bin/bash -c 'cd "$0" && exec "$@"' "$inner_source" "$@" ;;
  *)
    . "$chroot_dir/etc/os-release"
    echo "test-debian13: $PRETTY_NAME"
    # A fresh build tree each run (ccache in the root keeps it quick), so nothing a former
    # commit built is tested.
    rm -rf "${chroot_dir:?}$inner_build"
    status=0
    in_root "$inner_source/scripts/test.sh" "$@" || status=1
    package_check || status=1
    exit $status
    ;;
esac
