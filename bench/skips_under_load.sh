#!/usr/bin/env bash
# A hundred skips in a row while both cores are kept busy; prints the worst landing error and the
# worst drift of the reported position. Not part of CI.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ORVANE_BUILD_DIR:-$root/build}
[ -x "$build/integration_tests" ] || "$root/scripts/build.sh"
export ORVANE_SOURCE_DIR=$root ORVANE_BUILD_DIR=$build ORVANE_BUSY_CORES=1
exec dbus-run-session -- "$build/integration_tests" --gtest_filter='GstPlayerTest.HundredSkips*'
