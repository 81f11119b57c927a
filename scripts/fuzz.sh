#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang++-14 into build-fuzz/ (or $ORVANE_FUZZ_BUILD_DIR)
# and runs each on its seed corpus for a number of seconds. Any crash, sanitizer report, failed
# check or hang fails the script; the input that did it is left in the build folder.
# Usage: scripts/fuzz.sh [seconds per target, default 10] [target...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ORVANE_FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${1:-10}
shift $(($# > 0 ? 1 : 0))
werror=OFF
[ "${CI:-}" = "true" ] && werror=ON
CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -G Ninja -DORVANE_FUZZ=ON -DORVANE_WERROR=$werror >/dev/null
cmake --build "$build" -j 2

targets=("$@")
if ((${#targets[@]} == 0)); then
  for dir in "$root"/fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi
for target in "${targets[@]}"; do
  # New inputs the run finds go to the build folder; the seeds in the repository stay as they are.
  found="$build/found/$target"
  mkdir -p "$found"
  options=(-max_total_time="$seconds" -timeout=10 -close_fd_mask=2 -print_final_stats=1
    -artifact_prefix="$build/$target-")
  [ -f "$root/fuzz/$target.dict" ] && options+=(-dict="$root/fuzz/$target.dict")
  echo "== fuzz_$target for ${seconds}s"
  "$build/fuzz_$target" "${options[@]}" "$found" "$root/fuzz/corpus/$target"
done
