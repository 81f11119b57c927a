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
# The program runs beside this script, which hands it the signal that comes here (Ctrl+C, a kill
# of the script, the terminal closing) and waits until it has left; the broadcaster goes after it.
"$build/orvanemenu" &
program_pid=$!
trap 'kill -TERM "$program_pid" 2>/dev/null || true' INT TERM HUP
# A trapped signal interrupts `wait`; wait again until the program has ended, then take its status.
while kill -0 "$program_pid" 2>/dev/null; do wait "$program_pid" || true; done
wait "$program_pid"
