#!/usr/bin/python3
"""Prints what the program holds in memory idle and while playing, and which mappings hold it.

The StatusNotifierItem path under Xvfb and a session bus of its own, playing the demo broadcaster
into `fakesink sync=true`. Measured once idle (IDLE s after start, nothing played) and once after
PLAYING s of playing Harbour from the menu: VmRSS, Pss, the resident size of every mapped file
above 256 KiB, largest first, and of every file of the HTTP, TLS and proxy stacks whatever its size;
the threads by name.
With --tls-feed the update feed is an https server on 127.0.0.1 whose certificate nobody trusts,
so the process makes one TLS handshake at start, as it does with the real https stations.
Usage: bench/menu/memory_by_library.py [--idle S, default 5] [--playing S, default 20] [--tls-feed]
"""
import argparse
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "integration",
                                "tray"))
import harness  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SHOWN_KIB = 256
NETWORK = re.compile(r"Network|ssl|crypto|soup|tls|gnutls|nettle|hogweed|proxy|pxbackend|p11|tasn|psl|nghttp|krb5|gssapi")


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


def thread_names(pid):
    """(count, names) of a live process's threads; a name is shown once with how many bear it."""
    names = []
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/comm" % (pid, tid)) as f:
                names.append(f.read().strip())
        except FileNotFoundError:
            pass
    counted = sorted(set(names), key=names.index)
    return len(names), ", ".join(n if names.count(n) == 1 else "%s x%d" % (n, names.count(n)) for n in counted)


def report(title, pid):
    sizes, rss, pss = by_mapping(pid)
    print("%s: VmRSS %.1f MiB, Pss %.1f MiB" % (title, rss / 1024, pss / 1024))
    ordered = sorted(sizes.items(), key=lambda item: -item[1][0])
    for name, (r, p) in ordered:
        if r >= SHOWN_KIB:
            print("  %6d kB Rss %6d kB Pss  %s" % (r, p, name))
    print("  threads %d: %s" % thread_names(pid))
    network = [(name, r) for name, (r, p) in ordered if NETWORK.search(name)]
    print("  HTTP, TLS and proxy files: %d kB Rss: %s" % (sum(r for _, r in network),
                                                        ", ".join("%s %d" % item for item in network)))
    print(flush=True)


def tls_feed(session):
    """The update feed's URL on an https server of the tests' own (tests/integration/http)."""
    server = os.path.join(HERE, "..", "..", "tests", "integration", "http", "body_server.py")
    proc = subprocess.Popen(["/usr/bin/python3", server, "--tls", session.tmp], stdout=subprocess.PIPE, text=True)
    session.procs.append(proc)
    tls_port = proc.stdout.readline().split()[1]
    return "https://127.0.0.1:%s/status/200" % tls_port


def measure(session, args):
    broadcaster = session.start_broadcaster()
    display = session.start_xvfb()
    session.start_watcher()
    env = broadcaster.env()
    if args.tls_feed:
        env["ORVANEMENU_UPDATE_FEED_URL"] = tls_feed(session)
    program = session.start_program(display=display, env=env)
    started = time.monotonic()
    program.wait_registered()
    time.sleep(max(0.0, started + args.idle - time.monotonic()))
    report("idle %.0f s after start" % args.idle, program.pid)

    _, root = program.layout()
    station = root.child("Harbour")
    begun = time.time()
    program.click(station)
    session.wait_for(lambda: [r for r in broadcaster.requests() if r.get("kind") == "segment" and r["t"] >= begun],
                     "the first segment", program=program)
    time.sleep(args.playing)
    report("after %.0f s of playing %s" % (args.playing, station.label), program.pid)


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--idle", type=float, default=5.0)
    parser.add_argument("--playing", type=float, default=20.0)
    parser.add_argument("--tls-feed", action="store_true")
    options = parser.parse_args()
    harness.run(lambda session: measure(session, options))
