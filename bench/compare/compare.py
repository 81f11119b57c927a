#!/usr/bin/python3
"""Measures OrvaneMenu against the players people would use instead, on this machine, in one run,
against the local demo broadcaster, and prints a table. Run it through bench/run.sh, which builds
what it needs and starts this inside a session bus of its own. It asserts nothing.

Figures, each over --runs runs (min / median / max) beside a reference measured in the same run:
  1 time to first audio          menu click (dbusmenu Event) -> first buffer rendered by the sink;
                                 bare playbin3 and mpv from process start
  2 skip                         MPRIS Seek(-15 s) -> first buffer rendered at the new position;
                                 mpv `seek -15` over its IPC socket
  3 memory                       VmRSS / VmHWM 5 s after start (idle) and after 30 s of playing;
                                 Goodvibes and mpv alike
  4 CPU                          user + system over 30 s of playing, as a share of one core, beside
                                 bare playbin3 and mpv; context switches per thread over 30 s idle
  5 menu rebuild                 bench/menu's Google Benchmark
  6 growth                       VmRSS after 1,000 station switches and 10,000 skips, against the
                                 value after the first switch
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
    p.add_argument("--quick", action="store_true", help="3 runs, 10 s windows, 200 switches, 2,000 skips")
    p.add_argument("--runs", type=int)
    p.add_argument("--window", type=float, help="seconds of idle and of playing measured (default 30)")
    p.add_argument("--switches", type=int)
    p.add_argument("--skips", type=int)
    p.add_argument("--only", default="latency,resources,menu,growth,playback",
                   help="comma-separated figures to measure: latency, resources, menu, growth, playback")
    args = p.parse_args()
    quick = args.quick
    args.runs = args.runs or (3 if quick else 5)
    args.window = args.window or (10.0 if quick else 30.0)
    args.switches = args.switches if args.switches is not None else (200 if quick else 1000)
    args.skips = args.skips if args.skips is not None else (2000 if quick else 10000)
    args.idle_after = 5.0
    args.settle = 2.0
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
    print("OrvaneMenu %s against bare playbin3 (gst-launch-1.0 %s), mpv %s and Goodvibes %s, on %d cores, "
          "load average %.1f at the start; %.0f s in all." % (
              version(os.path.join(bench.build, "orvanemenu")), version("gst-launch-1.0"), version("mpv"),
              version("goodvibes"), os.cpu_count(), load[0], time.monotonic() - started))
    bench.table()


def version(program):
    if program.endswith("orvanemenu"):
        return "(%s)" % program
    flag = {"mpv": "--version", "goodvibes": "--version", "gst-launch-1.0": "--version"}[program]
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
