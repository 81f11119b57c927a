#!/usr/bin/env bash
# Installs what is missing, builds, starts the local demo broadcaster (unless the program is set to
# play from elsewhere) and runs the program in the desktop's tray. Ctrl+C stops both.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ORVANE_BUILD_DIR:-$root/build}
"$root/scripts/deps.sh" run
"$root/scripts/build.sh"

# The program knows where its streams come from (defaults file, environment, or its built-in
# default, the demo broadcaster's address): ask it rather than guess.
stream_source() {
  "$build/orvanemenu" --print-settings | /usr/bin/python3 -c \
    'import json, sys; print(json.load(sys.stdin)["streamBaseURL"]["source"])'
}
if ! source=$(stream_source); then
  echo "run.sh: cannot read the program's settings (orvanemenu --print-settings); not starting it" >&2
  exit 1
fi

broadcaster_pid=""
if [ "$source" = default ]; then
  ready=$(mktemp)
  rm -f "$ready"
  /usr/bin/python3 "$root/tests/support/broadcaster.py" --port 47600 --ready-file "$ready" &
  broadcaster_pid=$!
  trap 'kill "$broadcaster_pid" 2>/dev/null; rm -f "$ready"' EXIT
  # Its first run on a machine makes the demo audio, which takes a while; it gives up by itself.
  until [ -s "$ready" ]; do
    if ! kill -0 "$broadcaster_pid" 2>/dev/null; then
      echo "run.sh: the demo broadcaster did not start (see above); not starting the program" >&2
      exit 1
    fi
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
