#!/usr/bin/python3
"""Prints how long a command takes to act on the running program, from the start of its process:
min / median / max over several runs of each.

The program runs in a session bus of its own, with the tests' StatusNotifierWatcher, playing the
local demo broadcaster. Each run starts `orvanemenu COMMAND` afresh and times, from just before
the fork (CLOCK_MONOTONIC), the program's MPRIS PropertiesChanged that shows the command's effect
(the new station's metadata for --play, the playback status for --slot's toggle) and the end of
the command's process, which comes once the program has answered. A plain second start is timed
to its end. The first run of each reads the program from disk and is not counted.
Usage: bench/menu/commands.py [runs, default 15]
Set ORVANE_BUILD_DIR to measure another build than build/.
"""
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "integration", "tray"))
import harness  # noqa: E402

from gi.repository import GLib  # noqa: E402

RUNS = int(sys.argv[1]) if len(sys.argv) > 1 else 15
MPRIS_NAME = "org.mpris.MediaPlayer2.orvanemenu"
MPRIS_PATH = "/org/mpris/MediaPlayer2"


class Effects:
    """The program's MPRIS changes as they arrive, stamped."""

    def __init__(self, session):
        self.seen = []
        session.bus.add_signal_receiver(self._changed, "PropertiesChanged", harness.PROPERTIES, bus_name=MPRIS_NAME,
                                        path=MPRIS_PATH)

    def _changed(self, interface, changed, invalidated):
        changed = harness.plain(changed)
        stamp = time.monotonic_ns()
        title = changed.get("Metadata", {}).get("xesam:title")
        if title:
            self.seen.append((stamp, "title", title))
        if "PlaybackStatus" in changed:
            self.seen.append((stamp, "status", changed["PlaybackStatus"]))


def run_once(session, effects, env, args, effect):
    """(ms to the effect or None, ms to the process's end) of one `orvanemenu ARGS`."""
    context = GLib.MainContext.default()
    seen_before = len(effects.seen)
    ended = []
    started = time.monotonic_ns()
    proc = subprocess.Popen([harness.PROGRAM] + args, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    GLib.child_watch_add(GLib.PRIORITY_HIGH, proc.pid,
                         lambda pid, status: ended.append((time.monotonic_ns(), os.waitstatus_to_exitcode(status))))
    deadline = time.monotonic() + harness.DEADLINE
    found = None
    while time.monotonic() < deadline:
        if effect is not None and found is None:
            found = next((stamp for stamp, kind, value in effects.seen[seen_before:] if (kind, value) == effect), None)
        if ended and (effect is None or found is not None):
            break
        context.iteration(True)
    else:
        raise AssertionError("%s did not act: %s" % (args, effects.seen[seen_before:]))
    # GLib's child watch has reaped it and holds its status.
    proc.returncode = ended[0][1]
    err = proc.stderr.read().decode()
    proc.stderr.close()
    if proc.returncode != 0 or (effect is not None and err):
        raise AssertionError("%s ended with %d: %s" % (args, proc.returncode, err))
    return ((found - started) / 1e6 if found is not None else None), (ended[0][0] - started) / 1e6


def spread(values):
    return "%7.1f %7.1f %7.1f" % (min(values), statistics.median(values), max(values))


def main():
    harness.ensure_session_bus()
    with harness.Session() as session:
        streams = session.start_broadcaster().env()
        session.start_watcher()
        program = session.start_program(env=streams)
        program.wait_registered()
        session.wait_for(lambda: session.has_owner(MPRIS_NAME), "the MPRIS name", program=program)
        env, _ = session.program_env(env=streams)
        effects = Effects(session)

        # Two stations in turn, each a change of metadata; then Harbour's slot, toggled.
        plays = [(["--play", station], ("title", name)) for station, name in
                 (("orvane_concert", "Concert"), ("orvane_harbour", "Harbour"))]
        slots = [(["--slot", "2"], ("status", status)) for status in ("Paused", "Playing")]
        rows = {"--play STATION": (None, plays), "--slot 2 (pause, resume)": (["--play", "orvane_harbour"], slots),
                "plain second start": (None, [([], None)])}
        results = {}
        for what, (prepare, turns) in rows.items():
            if prepare:
                run_once(session, effects, env, prepare, None)
            run_once(session, effects, env, *turns[0])
            results[what] = [run_once(session, effects, env, *turns[(i + 1) % len(turns)]) for i in range(RUNS)]
        assert program.proc.poll() is None, program.log()

    print("%d runs each, %s                 min  median     max" % (RUNS, harness.PROGRAM))
    for what, values in results.items():
        if values[0][0] is not None:
            print("%-28s start -> acted (ms)   %s" % (what, spread([v[0] for v in values])))
        print("%-28s start -> ended (ms)   %s" % (what, spread([v[1] for v in values])))


if __name__ == "__main__":
    main()
