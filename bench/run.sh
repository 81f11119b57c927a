#!/usr/bin/env bash
# Measures OrvaneMenu against the players people would use instead (VLC, GStreamer's bare playbin3,
# mpv, Goodvibes) on this machine, in one interleaved run against the local demo broadcaster, every
# player playing into a private PulseAudio whose null sink's monitor tells when audio is heard, and
# prints one table of min / median / max with ratios against the goals. A benchmark, not a test: it
# asserts nothing. About 15 minutes on two cores once built; --quick (2 runs, 10 s windows) about 6.
# ORVANE_BENCH_KEEP=1 keeps the logs (requests, PulseAudio, players) in the temporary folder it names.
# Usage: bench/run.sh [--quick] [--runs N] [--window SECONDS] [--throttle BYTES_PER_SECOND]
#                     [--only rounds,menu,growth,playback] [--switches N] [--skips N]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ORVANE_BENCH_BUILD_DIR:-$root/build-bench}

"$root/scripts/deps.sh" bench
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVANE_BENCH=ON -DORVANE_TESTS=OFF >/dev/null
# The program, the benchmark sink and the engine-alone reference are required; a benchmark of bench/
# that does not build only loses its own figure.
cmake --build "$build" -j 2 --target orvanemenu gstorvanebenchsink bench_playbin3_reference
log=$(mktemp)
if ! cmake --build "$build" -j 2 >"$log" 2>&1; then
  cat "$log" >&2
  echo "bench: not every benchmark built (errors above); their figures are skipped" >&2
fi
rm -f "$log"

exec dbus-run-session -- /usr/bin/python3 "$root/bench/compare/compare.py" --build "$build" "$@"
