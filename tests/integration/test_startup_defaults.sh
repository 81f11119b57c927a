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
wait_for() { # $1: file, $2: python condition on the parsed object `d`
  for _ in $(seq 1 100); do
    if [ -s "$1" ] && /usr/bin/python3 -c "import json,sys; d=json.load(open('$1')); sys.exit(0 if ($2) else 1)" 2>/dev/null; then
      return 0
    fi
    sleep 0.2
  done
  echo "timed out waiting for $2 in $1"; cat "$1" 2>/dev/null; return 1
}

first=$work/first
mkdir -p "$first"
launch "$first"
wait_for "$first/orvanemenu/defaults.json" \
  'd.get("hotkeyChannels") == ["orvane_pulse", "orvane_harbour", "orvane_spoken_fm", "", ""]'
kill "$pid"; wait "$pid" 2>/dev/null || true; pid=""

second=$work/second
mkdir -p "$second/orvanemenu"
printf '{"hotkeyChannels": ["", "", "", "", "no_such_station"], "other": {"kept": true}}' >"$second/orvanemenu/defaults.json"
before=$(cat "$second/orvanemenu/defaults.json")
launch "$second"
# Give start-up time to run (and to wrongly seed, if it would).
for _ in $(seq 1 50); do grep -q . "$second/out.log" 2>/dev/null && break; sleep 0.1; done
sleep 3
kill -0 "$pid"  # still running
[ "$(cat "$second/orvanemenu/defaults.json")" = "$before" ] || { echo "store was rewritten"; cat "$second/orvanemenu/defaults.json"; exit 1; }

kill "$pid"; wait "$pid" 2>/dev/null || true; pid=""
echo "1 passed, 0 failed"
