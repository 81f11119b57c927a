#!/usr/bin/env bash
# Measures OrvaneMenu against the players people would use instead (GStreamer's bare playbin3, mpv,
# Goodvibes) on this machine, in one run, against the local demo broadcaster, and prints a table
# of min / median / max with ratios and targets. A benchmark, not a test: it asserts nothing.
# About 14 minutes on two cores once built; --quick (3 runs, 10 s windows, fewer switches and
# skips) about 5.
# ORVANE_BENCH_KEEP=1 keeps the logs (requests, sink) in the temporary folder it names.
# Usage: bench/run.sh [--quick] [--runs N] [--window SECONDS] [--switches N] [--skips N]
#                     [--only latency,resources,menu,growth,playback]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ORVANE_BENCH_BUILD_DIR:-$root/build-bench}

"$root/scripts/deps.sh" bench
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVANE_BENCH=ON -DORVANE_TESTS=OFF >/dev/null
# The program and the benchmark sink are required; a benchmark of bench/ that does not build only
# loses its own figure.
cmake --build "$build" -j 2 --target orvanemenu gstorvanebenchsink
log=$(mktemp)
if ! cmake --build "$build" -j 2 >"$log" 2>&1; then
  cat "$log" >&2
  echo "bench: not every benchmark built (errors above); their figures are skipped" >&2
fi
rm -f "$log"

exec dbus-run-session -- /usr/bin/python3 "$root/bench/compare/compare.py" --build "$build" "$@"
