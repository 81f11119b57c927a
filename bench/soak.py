#!/usr/bin/python3
"""A long run of the real program against the demo broadcaster, as a listener's day compressed.

It plays for --minutes (default 60); every 2 minutes the broadcaster fails in a random way for a
few seconds, every 10 s the program skips 15 s back or forward over MPRIS, and every minute it
switches station from the menu. Every 30 s it samples resident memory, open descriptors and
threads. At the end it prints the crashes (a crashed program is started again and counted),
memory at start and end with its slope after the first 10 minutes, descriptors and threads.
"""
import argparse
import os
import random
import sys
import time

import dbus

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "integration"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "integration", "tray"))

FAULTS = ["mode=refuse&seconds={s}", "mode=status&code=404&seconds={s}", "mode=status&code=500&seconds={s}",
          "mode=hang&seconds={s}", "mode=truncate&seconds={s}", "mode=reset&seconds={s}"]
STATIONS = ["Pulse", "Harbour", "Concert"]
MPRIS = "org.mpris.MediaPlayer2.orvanemenu"
PLAYER = "org.mpris.MediaPlayer2.Player"


def sample(pid):
    with open("/proc/%d/status" % pid) as f:
        rss = next(int(line.split()[1]) for line in f if line.startswith("VmRSS:")) / 1024.0
    return rss, len(os.listdir("/proc/%d/fd" % pid)), len(os.listdir("/proc/%d/task" % pid))


def slope_per_hour(points):
    """Least-squares slope of (seconds, MiB) points, in MiB per hour."""
    if len(points) < 2:
        return 0.0
    n = len(points)
    mx = sum(p[0] for p in points) / n
    my = sum(p[1] for p in points) / n
    var = sum((p[0] - mx) ** 2 for p in points)
    return 0.0 if var == 0 else sum((p[0] - mx) * (p[1] - my) for p in points) / var * 3600.0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--minutes", type=float, default=60)
    parser.add_argument("--build", help="build folder holding orvanemenu (default: build/)")
    parser.add_argument("--seed", type=int, default=1)
    args, _ = parser.parse_known_args()
    if args.build:
        os.environ["ORVANE_BUILD_DIR"] = os.path.abspath(args.build)

    import harness  # noqa: E402  (reads ORVANE_BUILD_DIR)

    rng = random.Random(args.seed)

    def run(session):
        broadcaster = session.start_broadcaster()
        session.start_watcher()
        env = broadcaster.env()
        crashes = []

        def start():
            program = session.start_program(env=env, name="program-%d" % len(crashes))
            program.wait_registered()
            return program

        def choose(program, station):
            _, root = program.layout()
            program.click(root.child(station))

        program = start()
        choose(program, STATIONS[0])
        time.sleep(5)
        begin = time.monotonic()
        end = begin + args.minutes * 60
        first = sample(program.pid)
        samples = [(0.0,) + first]
        next_fault, next_skip, next_switch, next_sample = begin + 120, begin + 10, begin + 60, begin + 30
        faults = skips = switches = 0
        station = 0
        while time.monotonic() < end:
            session.pump()
            now = time.monotonic()
            if program.proc.poll() is not None:
                crashes.append((round(now - begin), program.proc.returncode, program.log()[-2000:]))
                print("program ended (%s) after %.0f s; starting it again" % (program.proc.returncode, now - begin),
                      flush=True)
                program = start()
                choose(program, STATIONS[station])
                continue
            try:
                if now >= next_fault:
                    broadcaster.control(rng.choice(FAULTS).format(s=rng.randint(3, 15)))
                    faults += 1
                    next_fault += 120
                if now >= next_skip:
                    player = session.bus.get_object(MPRIS, "/org/mpris/MediaPlayer2")
                    player.Seek(dbus.Int64(rng.choice([-15000000, 15000000])), dbus_interface=PLAYER)
                    skips += 1
                    next_skip += 10
                if now >= next_switch:
                    station = (station + 1) % len(STATIONS)
                    choose(program, STATIONS[station])
                    switches += 1
                    next_switch += 60
            except (dbus.DBusException, OSError) as error:
                print("at %.0f s: %s" % (now - begin, error), flush=True)
            if now >= next_sample:
                point = (now - begin,) + sample(program.pid)
                samples.append(point)
                print("%5.0f s  RSS %.1f MiB  fds %d  threads %d" % point, flush=True)
                next_sample += 30
            time.sleep(0.2)

        last = samples[-1]
        settled = [(t, rss) for t, rss, _, _ in samples if t >= 600]
        print("soak: %.0f min, %d outages, %d skips, %d switches" % (args.minutes, faults, skips, switches))
        print("crashes: %d" % len(crashes))
        for at, code, log in crashes:
            print("  at %d s, status %s:\n%s" % (at, code, log))
        print("resident memory: %.1f MiB at start, %.1f MiB at end; slope after 10 min: %+.2f MiB/hour"
              % (first[0], last[1], slope_per_hour(settled)))
        print("open descriptors: %d at start, %d at end; threads: %d at start, %d at end"
              % (first[1], last[2], first[2], last[3]))

    harness.run(run)


if __name__ == "__main__":
    main()
