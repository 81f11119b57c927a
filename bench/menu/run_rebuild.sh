#!/usr/bin/env bash
# Prints the time and heap allocations of one status-menu rebuild (model + dbusmenu export),
# with the export going over a session bus of its own. Usage: bench/menu/run_rebuild.sh [build dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-${ORVANE_BUILD_DIR:-$root/build}}
exec dbus-run-session -- "$build/bench_menu_rebuild" --benchmark_counters_tabular=true
