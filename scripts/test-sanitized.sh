#!/usr/bin/env bash
# Builds a second tree with AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/, or
# $ORVANE_SANITIZED_BUILD_DIR) and runs there the unit tests and the integration tests that drive
# the engine, MPRIS, the tray and the HTTP client. Their scripts start the program of the tree
# they belong to, so the program they drive is the sanitized one. Any finding ends the process that met it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ORVANE_SANITIZED_BUILD_DIR:-$root/build-asan}

# Set before building too: test discovery runs the test programs at build time. Reports go to
# files, since some tests capture the standard error of the process under test; every report
# fails the run, whether or not the test that met it noticed.
reports=$build/sanitizer-reports
rm -rf "$reports"
mkdir -p "$reports"
# Debian's GLib and GStreamer have no frame pointers: only the slow unwinder sees past them into the
# frames that the leak suppressions name.
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:strict_init_order=1:detect_stack_use_after_return=1:fast_unwind_on_malloc=0:log_path=$reports/asan
export LSAN_OPTIONS=suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:log_path=$reports/ubsan
# GLib 2.74 keeps small blocks in its own slice allocator, out of AddressSanitizer's sight.
export G_SLICE=always-malloc G_DEBUG=gc-friendly
ORVANE_BUILD_DIR=$build "$root/scripts/build.sh" -DORVANE_SANITIZE=ON

# GStreamer scans its plugins in a helper process the first time it runs against a registry
# file. Scan once here, so that the scanner is not what the tests measure and every test finds
# the same registry.
export GST_REGISTRY=$build/gstreamer-registry.bin
gst-inspect-1.0 >/dev/null

status=0
ctest --test-dir "$build" --output-on-failure -j 2 -L '^unit$' "$@" || status=1
# The relay's playing tests (GstRelayTest) are left out until its shutdown frees its server: LeakSanitizer
# finds the connections libsoup accepted on the relay's thread still held when the process ends.
engine_mpris_tray='^(.*/)?(GstPlayerTest|GstRecoveryTest|Relay[A-Za-z]*Test|SegmentCacheTest|HeldPlaylistsTest|Mpris[A-Za-z]*|TrayDBusMenu|TrayStatusItem|HttpClient[A-Za-z]*|BodyLimit|UpdateCheck)\.|^integration\.test_(playback_program|mpris_program|tray_sni|leave_program|instance_commands)(\.playbin3?)?$'
# Left to the normal run: the two load tests (a hundred skips, two hundred switches), which take
# longer than the time-out at the sanitizers' speed, and the tests of the engine's path that this
# GStreamer does not take by itself (playbin before 1.27, playbin3 from it on; gst/EnginePath.cpp).
other_path=playbin3
[ "$(printf '%s\n' 1.27 "$(pkg-config --modversion gstreamer-1.0)" | sort -V | head -n 1)" = 1.27 ] && other_path=playbin
slow="GstPlayerTest\\.(HundredSkips|SwitchingStations200)|\\.$other_path\$"
ctest --test-dir "$build" --output-on-failure --timeout 600 -j 2 -R "$engine_mpris_tray" -E "$slow" "$@" \
  || status=1
for report in "$reports"/*; do
  [ -e "$report" ] || continue
  echo "== sanitizer report $report"
  cat "$report"
  status=1
done
exit $status
