"""Wake-ups and CPU while playing, thread by thread: the program (through its default audio output,
as its users hear it) and VLC play the same station into the benchmark's private PulseAudio at once;
after a settling time each thread's context switches (voluntary and involuntary, each a wake-up)
and each process's CPU time are counted over a window. A smaller, quicker look than bench/run.sh's
comparison, for finding where wake-ups come from. Prints; asserts nothing.
Usage: dbus-run-session -- /usr/bin/python3 bench/compare/wakeups.py [--build DIR] [--window S]
                                                                       [--settle S] [--rounds N]
"""
import argparse
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from control import log  # noqa: E402
from figures import Figures  # noqa: E402
from measure import cpu_seconds, thread_switches, wakeups  # noqa: E402
from players import Orvane, Vlc  # noqa: E402


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--build", default=os.path.join(HERE, "..", "..", "build-bench"))
    p.add_argument("--window", type=float, default=10, help="seconds counted (default 10)")
    p.add_argument("--settle", type=float, default=5, help="seconds of playing before counting (default 5)")
    p.add_argument("--rounds", type=int, default=1)
    args = p.parse_args()
    control = Figures(args)
    try:
        control.start()
        for round_ in range(args.rounds):
            measure_round(control, args, round_)
    finally:
        control.close()


def measure_round(control, args, round_):
    o = Orvane(control.session, control.program, control.display, control.broadcaster, "wakeups-%d" % round_)
    procs = {"orvane": o}
    try:
        o.ready()
        wall = time.time()
        stations = o.stations()
        o.click(stations[sorted(stations)[round_ % len(stations)]])
        station = control.station_of(wall)
        procs["vlc"] = Vlc(control.tmp, "vlc-wakeups-%d" % round_, control.broadcaster.master(station))
        time.sleep(args.settle)
        cpu_before = {name: cpu_seconds(p.pid) for name, p in procs.items()}
        before = {name: thread_switches(p.pid) for name, p in procs.items()}
        t0 = time.monotonic()
        time.sleep(args.window)
        elapsed = time.monotonic() - t0
        for name, p in procs.items():
            cpu = (cpu_seconds(p.pid) - cpu_before[name]) / elapsed * 100
            _, total, per_name = wakeups(before[name], thread_switches(p.pid), p.pid)
            print("%s, round %d: %.0f wake-ups/s, CPU %.2f %% of a core over %.1f s (station %s)" % (
                name, round_ + 1, total / elapsed, cpu, elapsed, station), flush=True)
            for thread, count in sorted(per_name.items(), key=lambda item: -item[1]):
                if count:
                    print("  %-20s %7.1f /s" % (thread, count / elapsed))
    finally:
        for p in reversed(list(procs.values())):
            p.close()
    log("round %d done" % (round_ + 1))


if __name__ == "__main__":
    main()
