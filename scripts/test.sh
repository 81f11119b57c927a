#!/usr/bin/env bash
# Installs what the tests need, builds, and runs every test (unit and integration).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ORVANE_BUILD_DIR:-$root/build}
"$root/scripts/deps.sh" test
"$root/scripts/build.sh"
# Integration tests start their own X servers, buses and players; two at a time suits 2 cores.
ctest --test-dir "$build" --output-on-failure --timeout 300 -j 2 "$@"
