#!/usr/bin/env bash
# Installs what is missing, builds, starts the local demo broadcaster (unless another broadcaster
# is configured) and runs the program in the desktop's tray. Ctrl+C stops both.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ORVANE_BUILD_DIR:-$root/build}
"$root/scripts/deps.sh" run
"$root/scripts/build.sh"

config=${XDG_CONFIG_HOME:-$HOME/.config}/orvanemenu/defaults.json
broadcaster_pid=""
if [ -z "${ORVANEMENU_STREAM_BASE_URL:-}" ] && ! grep -q '"streamBaseURL"' "$config" 2>/dev/null; then
  /usr/bin/python3 "$root/tests/fixtures/broadcaster/broadcaster.py" --port 47600 &
  broadcaster_pid=$!
  trap '[ -n "$broadcaster_pid" ] && kill "$broadcaster_pid" 2>/dev/null' EXIT
  # The program only needs the broadcaster once a station is chosen; give it a head start.
  for _ in $(seq 1 100); do
    (exec 3<>/dev/tcp/127.0.0.1/47600) 2>/dev/null && break
    sleep 0.3
  done
fi
"$build/orvanemenu"
