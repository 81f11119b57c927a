#!/usr/bin/env bash
# Installs what the tests need, builds, and runs every test (unit and integration).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ORVANE_BUILD_DIR:-$root/build}
"$root/scripts/deps.sh" test
"$root/scripts/build.sh"
# Integration tests start their own X servers, buses and players; two at a time suits 2 cores.
# A failing test runs once more before it counts: the playback tests drive GStreamer 1.22's HLS
# demuxer, whose download thread has known crashes; one abort was seen here under heavy load and
# did not come back in a dozen reruns. A real fault fails twice.
ctest --test-dir "$build" --output-on-failure --timeout 300 -j 2 --repeat until-pass:2 "$@"
