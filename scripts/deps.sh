#!/usr/bin/env bash
# Installs what OrvaneMenu needs from Debian.
# Usage: scripts/deps.sh [run|package|test|bench|screenshots|debian13]
#   run     - what building and running the program needs (the default)
#   package - also what making the Debian package needs (scripts/package.sh)
#   test    - also what the tests need, the package's checks and the fuzzers among them
#   bench   - also what the benchmarks compare against
#   screenshots - also the real desktop panels scripts/screenshots.sh shows the program in
#   debian13 - what scripts/test-debian13.sh needs on this machine to make its Debian 13 root
set -euo pipefail
what=${1:-run}

build=(cmake ninja-build g++ pkg-config ccache
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-libav
  libxcb1-dev libxcb-keysyms1-dev x11proto-dev nlohmann-json3-dev
  libglib2.0-dev libsoup-3.0-dev glib-networking)
# The local demo broadcaster makes its segments with GStreamer and speaks station names.
demo=(gstreamer1.0-tools espeak-ng python3)
# The status title starts with a flag, which shows as two blank boxes without a colour emoji font.
desktop=(fonts-noto-color-emoji)
tests=(googletest libgtest-dev libgmock-dev xvfb xdotool playerctl dbus dbus-x11 libglib2.0-bin
  python3-gi python3-dbus trayer x11-utils procps weston openssl libbenchmark-dev ffmpeg)
# scripts/fuzz.sh: libFuzzer comes with clang, whose version is the release's own.
llvm=14
[ "$(. /etc/os-release && echo "${VERSION_ID:-}")" = 12 ] || llvm=19
fuzz=("clang-$llvm" "libfuzzer-$llvm-dev")
# dpkg-shlibdeps computes the package's dependencies; the rest check the package and what it installs.
package=(dpkg-dev)
package_checks=(lintian desktop-file-utils appstream man-db groff-base)
# VLC is the reference for memory and CPU; every player plays into a private PulseAudio with a null
# sink, whose monitor tells when audio is heard (and numpy where a skip's audio is heard again).
bench=(mpv goodvibes heaptrack valgrind time vlc-bin vlc-plugin-base
  pulseaudio pulseaudio-utils gstreamer1.0-pulseaudio python3-numpy)
screenshots=(gnome-shell gnome-shell-extension-appindicator dconf-cli xfce4-panel imagemagick)
# Plasma's shell, panel (plasma-desktop-data) and system tray, installed without what they
# recommend: on Debian 12 that is 280 packages instead of some 590, the rest of a Plasma desktop.
# The keyboard layout applet in the tray needs Qt.labs.platform. plasma-workspace makes
# org.freedesktop.Notifications start on demand on every session bus (plasma_waitforname, which
# waits 60 s for plasmashell): on a machine with it, a test that notifies lasts a minute.
plasma=(plasma-workspace plasma-desktop-data qml-module-qt-labs-platform)

packages=("${build[@]}" "${demo[@]}" "${desktop[@]}")
# Installed without their recommendations.
lean=()
case "$what" in
  run) ;;
  package) packages+=("${package[@]}") ;;
  test) packages+=("${tests[@]}" "${fuzz[@]}" "${package[@]}" "${package_checks[@]}") ;;
  bench) packages+=("${tests[@]}" "${fuzz[@]}" "${package[@]}" "${package_checks[@]}" "${bench[@]}") ;;
  screenshots) packages+=("${tests[@]}" "${screenshots[@]}"); lean=("${plasma[@]}") ;;
  debian13) packages=(debootstrap) ;;
  *) echo "usage: $0 [run|package|test|bench|screenshots|debian13]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
missing_lean=()
for p in "${lean[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing_lean+=("$p")
done
if ((${#missing[@]} + ${#missing_lean[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  ((${#missing[@]} == 0)) || $sudo apt-get install -y -qq "${missing[@]}"
  ((${#missing_lean[@]} == 0)) || $sudo apt-get install -y -qq --no-install-recommends "${missing_lean[@]}"
fi
