#!/usr/bin/env bash
# Shows the program in real desktop panels under Xvfb and saves PNG screenshots with its menu
# open: GNOME Shell with the AppIndicator extension, xfce4-panel, and Plasma's plasmashell with
# its system tray (kded5 the watcher, Mesa's software rendering). Each desktop runs in a session
# bus of its own and is stopped afterwards. Not part of the tests: nothing is asserted.
# Usage: scripts/screenshots.sh [gnome] [xfce] [plasma]   (all by default; PNGs in build/screenshots)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ORVANE_BUILD_DIR:-$root/build}
out=${ORVANE_SCREENSHOTS_DIR:-$build/screenshots}
"$root/scripts/deps.sh" screenshots
"$root/scripts/build.sh"
desktops=("$@")
((${#desktops[@]})) || desktops=(gnome xfce plasma)
for desktop in "${desktops[@]}"; do
  ORVANE_BUILD_DIR=$build ORVANE_SOURCE_DIR=$root /usr/bin/python3 "$root/scripts/screenshots.py" "$desktop" "$out"
done
echo "screenshots in $out"
