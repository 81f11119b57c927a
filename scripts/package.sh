#!/usr/bin/env bash
# Builds the Debian package: installs what is missing, builds the program into build-package/ (or
# $ORVANE_PACKAGE_DIR) with Debian's flags at the optimisation level every test runs (-O2), runs
# CPack and prints the package's path.
# Install it with: sudo apt-get install ./build-package/orvanemenu_<version>_<arch>.deb
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ORVANE_PACKAGE_DIR:-$root/build-package}
"$root/scripts/deps.sh" package
# The flags Debian's own packages are built with (read once, when the folder is first configured).
# -O2 as they are, not CMake's Release -O3: built at -O3 by Debian 13's GCC 14.2.0, the program
# crashed at start in MenuManager::rebuildMenu (valgrind: a MenuEntry's submenu pointer read back
# as the bytes of a station id, "wrvane_h"), while the same code at -O2, and at -O3 with ASan and
# UBSan (which reported nothing), runs clean; GCC 12 (Debian 12) at -O3 too.
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
  LDFLAGS="$(dpkg-buildflags --get LDFLAGS)" \
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
  -DORVANE_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"
rm -f "$build"/orvanemenu_*.deb
(cd "$build" && cpack -G DEB -B "$build" >"$build/cpack.log") || { cat "$build/cpack.log" >&2; exit 1; }
ls "$build"/orvanemenu_*.deb
