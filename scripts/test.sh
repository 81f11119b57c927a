#!/usr/bin/env bash
# Installs what the tests need, builds, and runs every test (unit and integration).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ORVANE_BUILD_DIR:-$root/build}
"$root/scripts/deps.sh" test
# The benchmarks are built too, not run, so that a change that breaks one shows here.
"$root/scripts/build.sh" -DORVANE_BENCH=ON
# Integration tests start their own X servers, buses and players; two at a time suits 2 cores.
ctest --test-dir "$build" --output-on-failure --timeout 300 -j 2 "$@"
