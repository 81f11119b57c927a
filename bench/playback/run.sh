#!/usr/bin/env bash
# Prints, over several runs, the GStreamer player's time from play to the first buffer at the sink
# (on a player made from the stream URL, and from a station choice through its master playlist),
# from a skip of -15 s to the first buffer at the new position, and its RSS and CPU while a station
# plays for 30 s. Against the local demo broadcaster, audio to `fakesink sync=true`. A benchmark:
# it prints figures and asserts nothing.
# Usage: bench/playback/run.sh [--runs N] [--window SECONDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${ORVANE_BENCH_BUILD_DIR:-$root/build-bench}

"$root/scripts/deps.sh" bench
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVANE_BENCH=ON -DORVANE_TESTS=OFF >/dev/null
cmake --build "$build" -j 2 --target bench_playback orvane_catalogue >/dev/null

tmp=$(mktemp -d)
broadcaster=""
cleanup() {
  if [ -n "$broadcaster" ]; then
    kill "$broadcaster" 2>/dev/null || true
    wait "$broadcaster" 2>/dev/null || true
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT
# Its first run ever makes the demo audio, which takes a little while; it gives up by itself.
/usr/bin/python3 "$root/tests/support/broadcaster.py" --dir "$tmp" --ready-file "$tmp/ready" \
  --catalogue "$build/catalogue.json" &
broadcaster=$!
until [ -s "$tmp/ready" ]; do
  kill -0 "$broadcaster" 2>/dev/null || { echo "bench: the broadcaster did not start" >&2; exit 1; }
  sleep 0.5
done

"$build/bench_playback" --port "$(cat "$tmp/ready")" "$@"
