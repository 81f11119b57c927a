#!/usr/bin/python3
"""Prints what the program holds in memory idle and while playing, and which mappings hold it.

The StatusNotifierItem path under Xvfb and a session bus of its own, playing the demo broadcaster
into `fakesink sync=true`. Measured once idle (IDLE s after start, nothing played) and once after
PLAYING s of playing Harbour from the menu: VmRSS, Pss, and the resident size of every
mapped file above 256 KiB, largest first.
Usage: bench/menu/memory_by_library.py [idle seconds, default 5] [playing seconds, default 20]
"""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "integration",
                                "tray"))
import harness  # noqa: E402

IDLE = float(sys.argv[1]) if len(sys.argv) > 1 else 5.0
PLAYING = float(sys.argv[2]) if len(sys.argv) > 2 else 20.0
SHOWN_KIB = 256


def by_mapping(pid):
    """({file or [kind]: (Rss, Pss) in KiB}, VmRSS, Pss total) of a live process."""
    sizes = {}
    name = None
    with open("/proc/%d/smaps" % pid) as f:
        for line in f:
            first = line.split(None, 1)[0]
            if "-" in first and not first.endswith(":"):
                fields = line.split(None, 5)
                name = os.path.basename(fields[5].strip()) if len(fields) > 5 else "[anonymous]"
                sizes.setdefault(name, [0, 0])
            elif first == "Rss:":
                sizes[name][0] += int(line.split()[1])
            elif first == "Pss:":
                sizes[name][1] += int(line.split()[1])
    with open("/proc/%d/status" % pid) as f:
        rss = next(int(line.split()[1]) for line in f if line.startswith("VmRSS:"))
    with open("/proc/%d/smaps_rollup" % pid) as f:
        pss = next(int(line.split()[1]) for line in f if line.startswith("Pss:"))
    return sizes, rss, pss


def report(title, pid):
    sizes, rss, pss = by_mapping(pid)
    print("%s: VmRSS %.1f MiB, Pss %.1f MiB" % (title, rss / 1024, pss / 1024))
    for name, (r, p) in sorted(sizes.items(), key=lambda item: -item[1][0]):
        if r >= SHOWN_KIB:
            print("  %6d kB Rss %6d kB Pss  %s" % (r, p, name))
    print(flush=True)


def measure(session):
    broadcaster = session.start_broadcaster()
    display = session.start_xvfb()
    session.start_watcher()
    program = session.start_program(display=display, env=broadcaster.env())
    started = time.monotonic()
    program.wait_registered()
    time.sleep(max(0.0, started + IDLE - time.monotonic()))
    report("idle %.0f s after start" % IDLE, program.pid)

    _, root = program.layout()
    station = root.child("Harbour")
    begun = time.time()
    program.click(station)
    session.wait_for(lambda: [r for r in broadcaster.requests() if r.get("kind") == "segment" and r["t"] >= begun],
                     "the first segment", program=program)
    time.sleep(PLAYING)
    report("after %.0f s of playing %s" % (PLAYING, station.label), program.pid)


if __name__ == "__main__":
    harness.run(measure)
