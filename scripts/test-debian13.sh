#!/usr/bin/env bash
# Runs the whole test suite on Debian 13 (GStreamer 1.26, libsoup 3.6, GLib 2.84) in a chroot of
# it, beside the Debian 12 machine the project builds on. The root is made once with debootstrap
# from the same mirror as this machine's packages and kept outside the source tree for the next
# run; the source tree is bound into it and built there into a tree of its own.
#
# Usage: scripts/test-debian13.sh [--shell | -- COMMAND…] [ctest arguments…]
#   no arguments   - installs what the tests need inside the root, builds, runs every test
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

# The root is usable once debootstrap finished and the marker was written; a half-made root
# (a run stopped midway) is made again from scratch.
make_root() {
  [ -f "$chroot_dir/.orvane-root-ready" ] && return 0
  command -v debootstrap >/dev/null || "$source_dir/scripts/deps.sh" debian13
  local mirror started=$SECONDS
  mirror=$(host_mirror)
  echo "test-debian13: making a Debian 13 root in $chroot_dir (once; reused by later runs)"
  rm -rf "$chroot_dir.new"
  mkdir -p "$(dirname "$chroot_dir")"
  debootstrap --variant=minbase trixie "$chroot_dir.new" "$mirror" >"$(dirname "$chroot_dir")/debootstrap.log" 2>&1 || {
    tail -n 30 "$(dirname "$chroot_dir")/debootstrap.log" >&2
    exit 1
  }
  # D-Bus and GLib want a machine id; sudo is what scripts/deps.sh calls when not root (here: root).
  tr -d '-' </proc/sys/kernel/random/uuid >"$chroot_dir.new/etc/machine-id"
  # A package's start-up script never runs in the root: no init system is there to start it.
  printf '#!/bin/sh\nexit 101\n' >"$chroot_dir.new/usr/sbin/policy-rc.d"
  chmod 755 "$chroot_dir.new/usr/sbin/policy-rc.d"
  touch "$chroot_dir.new/.orvane-root-ready"
  rm -rf "$chroot_dir"
  mv "$chroot_dir.new" "$chroot_dir"
  echo "test-debian13: root made in $((SECONDS - started)) s"
}

# Everything below runs in a mount namespace of its own: whatever is mounted there goes with the
# namespace's last process, even when this script is killed; the trap unmounts it explicitly too.
if [ -z "${ORVANE_DEBIAN13_NAMESPACE:-}" ]; then
  make_root
  ORVANE_DEBIAN13_NAMESPACE=1 exec unshare --mount --propagation private "$0" "$@"
fi

mounted=()
private_tmp=$(mktemp -d /var/tmp/orvanemenu-debian13-tmp.XXXXXX)
cleanup() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount --lazy "${mounted[i]}" 2>/dev/null || true
  done
  rm -rf "$private_tmp"
}
trap cleanup EXIT

bind() { # bind SOURCE TARGET-INSIDE-ROOT
  mkdir -p "$chroot_dir$2"
  mount --bind "$1" "$chroot_dir$2"
  mounted+=("$chroot_dir$2")
}
mkdir -p "$chroot_dir/proc" "$chroot_dir/sys"
mount -t proc proc "$chroot_dir/proc" && mounted+=("$chroot_dir/proc")
bind /sys /sys
bind /dev /dev
bind /dev/pts /dev/pts
bind /dev/shm /dev/shm
chmod 1777 "$private_tmp"
bind "$private_tmp" /tmp
bind "$source_dir" "$inner_source"
cp -L /etc/resolv.conf "$chroot_dir/etc/resolv.conf" 2>/dev/null || true

in_root() {
  chroot "$chroot_dir" /usr/bin/env -i HOME=/root USER=root LOGNAME=root TERM="${TERM:-dumb}" \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 CI="${CI:-}" \
    ORVANE_BUILD_DIR="$inner_build" "$@"
}

case "${1:-}" in
  --shell) in_root /bin/bash -c "cd $inner_source && exec bash -i" ;;
  --) shift; in_root /bin/bash -c 'cd "$0" && exec "$@"' "$inner_source" "$@" ;;
  *)
    . "$chroot_dir/etc/os-release"
    echo "test-debian13: $PRETTY_NAME"
    # A fresh build tree each run (ccache in the root keeps it quick), so nothing a former
    # commit built is tested.
    rm -rf "${chroot_dir:?}$inner_build"
    in_root "$inner_source/scripts/test.sh" "$@"
    ;;
esac
