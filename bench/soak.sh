#!/usr/bin/env bash
# A long run of the real program against the demo broadcaster with outages, skips and switches;
# prints crashes, memory slope, descriptors and threads. Not part of CI.
#   bench/soak.sh [--minutes 60] [--build DIR] [--seed N]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh" test
[ -x "${ORVANE_BUILD_DIR:-$root/build}/orvanemenu" ] || "$root/scripts/build.sh"
exec /usr/bin/python3 "$root/bench/soak.py" "$@"
