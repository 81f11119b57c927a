#!/usr/bin/python3
"""Prints how long the program takes from process start until its status item is registered with
the desktop's StatusNotifierWatcher, and its memory once idle: min / median / max over several runs.

Each run starts the program afresh under Xvfb (so the hot keys are grabbed as on a desktop), in a
session bus of its own whose StatusNotifierWatcher is this script: the time of registration is
taken when the watcher receives RegisterStatusNotifierItem. Start is just before the fork.
Usage: bench/menu/startup.py [runs, default 9] [seconds idle before the memory is read, default 5]
[program, default the build's orvanemenu: e.g. build/bench_floor_gio or build/bench_floor_qt, the
floors under start-up that register an item and do nothing else]
Set ORVANE_BUILD_DIR to measure another build than build/.
"""
import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "integration", "tray"))
import harness  # noqa: E402
sys.path.insert(0, os.path.join(HERE, "..", "compare"))
from measure import smaps_rollup  # noqa: E402
import sni_watcher  # noqa: E402

import dbus  # noqa: E402
import dbus.service  # noqa: E402
from gi.repository import GLib  # noqa: E402

RUNS = int(sys.argv[1]) if len(sys.argv) > 1 else 9
IDLE = float(sys.argv[2]) if len(sys.argv) > 2 else 5.0
PROGRAM = os.path.abspath(sys.argv[3]) if len(sys.argv) > 3 else harness.PROGRAM


class TimingWatcher(sni_watcher.Watcher):
    """The tests' watcher, noting when each item registered (CLOCK_MONOTONIC ns)."""

    def __init__(self, bus):
        super().__init__(bus)
        self.registered_at = None

    @dbus.service.method(sni_watcher.WATCHER, in_signature="s", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        if self.registered_at is None:
            self.registered_at = time.monotonic_ns()
        super().RegisterStatusNotifierItem(service, sender)


def memory(pid):
    """(Rss, Pss) in KiB from smaps_rollup."""
    values = smaps_rollup(pid)
    return values["Rss"], values["Pss"]


def run_once(session, watcher, display):
    watcher.registered_at = None
    context = GLib.MainContext.default()
    started = time.monotonic_ns()
    program = session.start_program(PROGRAM, display=display)
    deadline = time.monotonic() + harness.DEADLINE
    # The loop blocks until the call arrives; the tick only lets it notice a program that died.
    tick = GLib.timeout_add(100, lambda: True)
    while watcher.registered_at is None:
        if time.monotonic() > deadline or program.proc.poll() is not None:
            raise AssertionError("the status item did not register\n" + program.log())
        context.iteration(True)
    GLib.source_remove(tick)
    elapsed = (watcher.registered_at - started) / 1e6
    time.sleep(IDLE)
    rss, pss = memory(program.pid)
    threads = len(os.listdir("/proc/%d/task" % program.pid))
    session.stop(program.proc)
    return elapsed, rss / 1024, pss / 1024, threads


def spread(values):
    return "%7.1f %7.1f %7.1f" % (min(values), statistics.median(values), max(values))


def main():
    harness.ensure_session_bus()
    with harness.Session() as session:
        display = session.start_xvfb()
        watcher = TimingWatcher(session.bus)
        name = dbus.service.BusName(sni_watcher.WATCHER, session.bus, do_not_queue=True)
        # The first start reads the program and its libraries from disk; it is not counted.
        run_once(session, watcher, display)
        results = [run_once(session, watcher, display) for _ in range(RUNS)]
        del name
    print("%d runs, %s, idle %.0f s            min  median     max" % (RUNS, PROGRAM, IDLE))
    print("start -> item registered (ms)  %s" % spread([r[0] for r in results]))
    print("idle Rss (MiB)                 %s" % spread([r[1] for r in results]))
    print("idle Pss (MiB)                 %s" % spread([r[2] for r in results]))
    print("idle threads                   %s" % spread([r[3] for r in results]))


if __name__ == "__main__":
    main()
