#!/usr/bin/python3
"""Outage after outage: the real program playing the demo broadcaster while it fails again and again.

Each cycle the broadcaster fails in the next way (connection refused, 404, 500 with an HTML page,
requests that hang, segments cut in the middle, connections reset in the middle of a segment) for
a short while; the cycle ends when the program fetches fresh segments again. Prints one line per
ten cycles and a summary; exits non-zero when the program died or a stream never came back.

    bench/outage_cycles.py [--cycles 200] [--outage 1.5] [--build DIR]
"""
import argparse
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "integration"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "integration", "tray"))

MODES = [
    ("refused", "mode=refuse&seconds={s}"),
    ("404", "mode=status&code=404&seconds={s}"),
    ("500", "mode=status&code=500&seconds={s}"),
    ("hang", "mode=hang&seconds={s}"),
    ("truncated", "mode=truncate&seconds={s}"),
    ("reset", "mode=reset&seconds={s}"),
]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cycles", type=int, default=200)
    parser.add_argument("--outage", type=float, default=1.5, help="seconds each outage lasts")
    parser.add_argument("--build", help="build folder holding orvanemenu (default: build/)")
    args, _ = parser.parse_known_args()
    if args.build:
        os.environ["ORVANE_BUILD_DIR"] = os.path.abspath(args.build)

    import harness  # noqa: E402  (reads ORVANE_BUILD_DIR)
    from test_playback_program import segments  # noqa: E402

    def run(session):
        broadcaster = session.start_broadcaster()
        session.start_watcher()
        program = session.start_program(env=broadcaster.env())
        program.wait_registered()
        _, root = program.layout()
        program.click(root.child("Pulse"))
        session.wait_for(lambda: len(segments(broadcaster.requests(), "orvane_pulse")) >= 2, "Pulse playing",
                         timeout=60, program=program)

        started = time.monotonic()
        recoveries = []
        for cycle in range(args.cycles):
            name, query = MODES[cycle % len(MODES)]
            broadcaster.control(query.format(s=args.outage))
            failed = time.time()
            time.sleep(args.outage)
            back = failed + args.outage
            session.wait_for(lambda: len(segments(broadcaster.requests(), "orvane_pulse", back)) >= 1,
                             "Pulse back after outage %d (%s)" % (cycle + 1, name), timeout=60, program=program)
            recoveries.append(time.time() - back)
            if (cycle + 1) % 10 == 0:
                print("%d cycles, %.0f s, program alive, last recovery %.2f s" % (
                    cycle + 1, time.monotonic() - started, recoveries[-1]), flush=True)
        assert program.proc.poll() is None, program.log()
        recoveries.sort()
        print("outage cycles: %d of %d recovered, 0 crashes; recovery after the broadcaster was back: "
              "median %.2f s, worst %.2f s" % (len(recoveries), args.cycles, recoveries[len(recoveries) // 2],
                                               recoveries[-1]))

    harness.run(run)


if __name__ == "__main__":
    main()
