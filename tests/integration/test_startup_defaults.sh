#!/usr/bin/env bash
# The real program on a first launch writes the three default shortcut slots, and leaves a
# store alone that already holds any id — even one the catalogue does not know.
set -euo pipefail
# One session bus for the whole test, so the program's own pid can be stopped.
if [ -z "${ORVANE_TEST_BUS:-}" ]; then
  ORVANE_TEST_BUS=1 exec dbus-run-session -- "$0" "$@"
fi
build=${ORVANE_BUILD_DIR:?}
work=$(mktemp -d)
pid=""
cleanup() { [ -n "$pid" ] && kill "$pid" 2>/dev/null; wait 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

launch() { # $1: config home; runs the program in the background
  XDG_CONFIG_HOME=$1 DISPLAY= WAYLAND_DISPLAY= ORVANEMENU_AUDIO_SINK="fakesink" \
    "$build/orvanemenu" >"$1/out.log" 2>&1 &
  pid=$!
}
stop() {
  kill "$pid"; wait "$pid" 2>/dev/null || true; pid=""
}
# Polls `command…` every 0.2 s for up to 20 s; $1 says what it waits for.
wait_until() {
  local what=$1; shift
  for _ in $(seq 1 100); do
    "$@" && return 0
    kill -0 "$pid" 2>/dev/null || { echo "the program ended while waiting for $what"; cat "$log"; exit 1; }
    sleep 0.2
  done
  echo "timed out waiting for $what"; cat "$log"; exit 1
}
# True when the JSON file $1 holds the list $3 (JSON) under the key $2.
holds() {
  /usr/bin/python3 - "$@" 2>/dev/null <<'PY'
import json, sys
path, key, expected = sys.argv[1:]
with open(path) as f:
    sys.exit(0 if json.load(f).get(key) == json.loads(expected) else 1)
PY
}
# True once the program's status menu is on the bus with its stations: launching has finished,
# so any seeding of the slots has happened by then.
menu_is_up() {
  gdbus call --session --dest org.mpris.MediaPlayer2.orvanemenu --object-path /MenuBar \
    --method com.canonical.dbusmenu.GetLayout -- 0 -1 '[]' 2>/dev/null | grep -q "'Pulse'"
}

first=$work/first
mkdir -p "$first"
log=$first/out.log
launch "$first"
wait_until "the default slots" \
  holds "$first/orvanemenu/defaults.json" hotkeyChannels '["orvane_pulse", "orvane_harbour", "orvane_spoken_fm", "", ""]'
stop

second=$work/second
mkdir -p "$second/orvanemenu"
printf '{"hotkeyChannels": ["", "", "", "", "no_such_station"], "other": {"kept": true}}' >"$second/orvanemenu/defaults.json"
before=$(cat "$second/orvanemenu/defaults.json")
log=$second/out.log
launch "$second"
wait_until "the status menu on the bus" menu_is_up
[ "$(cat "$second/orvanemenu/defaults.json")" = "$before" ] || { echo "store was rewritten"; cat "$second/orvanemenu/defaults.json"; exit 1; }
stop
echo "1 passed, 0 failed"
