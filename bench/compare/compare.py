#!/usr/bin/python3
"""Measures OrvaneMenu against the players people would use instead, on this machine, in one run,
against the local demo broadcaster, and prints one table. Run it through bench/run.sh, which builds
what it needs and starts this inside a session bus of its own. It asserts nothing.

Every player plays into a private PulseAudio server with a null sink; "first audio" is the first
audible block on that sink's monitor (pulse.py). The rounds are interleaved: each measures every
player once, --runs times, and the table gives min / median / max:
  cold       process start -> first audio: OrvaneMenu (a menu click as soon as its status item is
             there), VLC, bare playbin3, mpv, Goodvibes; exec -> RegisterStatusNotifierItem on the bus
  warm       idle Rss/Pss 5 s after start; menu click -> first audio (program running; the menu is
             opened with AboutToShow a second before, as a panel does), Alt+1
             (xdotool) and `playerctl play` -> first audio; beside Goodvibes' OpenUri, its media
             key (XF86AudioPlay) and `playerctl play`; skips of -15 s and +15 s -> audio at the new
             place, beside bare playbin3's flushing seek and VLC's rc `seek`
  throttled  the same skips with the broadcaster throttled to --throttle bytes per second
  resources  every player playing the same station at once: Rss/Pss, CPU and context switches of
             all threads over --window seconds
On request (--only): menu (bench/menu's rebuild), playback (bench/playback), growth (VmRSS over
many switches and skips, on the benchmark sink orvanebenchsink).
"""
import argparse
import os
import subprocess
import time
import traceback

from figures import Figures  # sets up the import path for harness
from report import Report

import harness  # noqa: E402


class Bench(Figures, Report):
    """One run of the comparison: process control (control.py), the measurements (figures.py) and
    the table (report.py) over one set of results."""


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--build", default=os.path.join(harness.SOURCE, "build-bench"))
    p.add_argument("--quick", action="store_true", help="2 runs, 10 s windows, 200 switches, 2,000 skips")
    p.add_argument("--runs", type=int)
    p.add_argument("--window", type=float, help="seconds of playing measured (default 20)")
    p.add_argument("--throttle", type=int, default=50000,
                   help="bytes per second of the throttled link (default 50000: four times a stream's "
                        "12.5 kB/s of MPEG-TS)")
    p.add_argument("--switches", type=int)
    p.add_argument("--skips", type=int)
    p.add_argument("--only", default="rounds",
                   help="comma-separated figures to measure: rounds (the table), menu, growth, playback")
    args = p.parse_args()
    quick = args.quick
    args.settle = 2.0
    args.runs = args.runs or (2 if quick else 5)
    args.window = args.window or (10.0 if quick else 20.0)
    # Memory is read after this much playing, within the window.
    args.playing = min(20.0, args.settle + args.window) if quick else 20.0
    args.switches = args.switches if args.switches is not None else (200 if quick else 1000)
    args.skips = args.skips if args.skips is not None else (2000 if quick else 10000)
    args.idle_after = 5.0
    args.listen = 2.0 if quick else 3.0
    args.menu_min_time = 0.2 if quick else 0.5

    bench = Bench(args)
    started = time.monotonic()
    load = os.getloadavg()
    try:
        bench.start()
        for figure in args.only.split(","):
            try:
                getattr(bench, figure.strip())()
            except Exception:  # one figure failing leaves the others standing
                bench.skipped.append("%s: failed:\n%s" % (figure, traceback.format_exc()))
    finally:
        bench.close()
    print("OrvaneMenu %s against VLC %s, bare playbin3 (gst-launch-1.0 %s), mpv %s and Goodvibes %s, through "
          "PulseAudio %s, on %d cores, load average %.1f at the start; %.0f s in all." % (
              version(os.path.join(bench.build, "orvanemenu")), version("cvlc"), version("gst-launch-1.0"),
              version("mpv"), version("goodvibes"), version("pulseaudio"), os.cpu_count(), load[0],
              time.monotonic() - started))
    bench.table()


def version(program):
    if program.endswith("orvanemenu"):
        return "(%s)" % program
    if program == "cvlc":  # it says nothing to root
        return subprocess.run(["dpkg-query", "-W", "-f", "${Version}", "vlc-bin"], capture_output=True,
                              text=True).stdout or "?"
    flag = "--version"
    try:
        out = subprocess.run([program, flag], capture_output=True, text=True, timeout=20).stdout.split("\n")
    except (OSError, subprocess.TimeoutExpired):
        return "?"
    for line in out:
        for word in line.split():
            if word[:1].isdigit() or word.startswith("v0") or word.startswith("0."):
                return word
    return "?"


if __name__ == "__main__":
    main()
