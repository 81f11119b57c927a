#!/usr/bin/python3
"""The real program asked to leave while it plays, the ways a desktop asks: SIGTERM (logout, a
service manager's stop), SIGINT (Ctrl+C in a terminal), SIGHUP (its terminal closed).

Each signal goes to a program playing the local demo broadcaster, whose defaults file holds
shortcuts and a key of someone else's. The program must end with status 0 within about a second,
and leave the defaults file as it was, with nothing half-written beside it.

A logout can also come while the program still starts, waiting for its session bus to answer
whether a tray host is there: once the bus answers, the program ends the same orderly way.
"""
import json
import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "tray"))
import harness  # noqa: E402

SIGNALS = (signal.SIGTERM, signal.SIGINT, signal.SIGHUP)
# The program is meant to end within a second; the bound leaves room for a loaded machine (and a
# sanitized build), the figure is printed.
BOUND = 10.0
# Start-up on a loaded machine, from the bus answering to the loop's first turn.
DEADLINE = 60.0
DEFAULTS = {"hotkeyChannels": ["orvane_harbour", "", "orvane_pulse", "", ""], "other": {"kept": True}}


def caught(pid, sig):
    """Whether the process has a handler of its own for `sig`."""
    with open("/proc/%d/status" % pid) as f:
        mask = next(int(line.split()[1], 16) for line in f if line.startswith("SigCgt:"))
    return bool(mask & (1 << (sig - 1)))


def during_start_up(session):
    # A display and a bus of the program's own, with a watcher on it: the program asks that bus
    # whether a tray host is there before it goes on. The bus is held stopped, so the question waits.
    display = session.start_xvfb()
    log = os.path.join(session.tmp, "start-up-bus.log")
    daemon = session.spawn(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"], log=log)

    def first_line(path):
        with open(path) as f:
            line = f.readline()
        return line.strip() if line.endswith("\n") else None

    bus = session.wait_for(lambda: first_line(log), "the program's own bus")
    watcher_log = os.path.join(session.tmp, "start-up-watcher.log")
    session.spawn(["/usr/bin/python3", os.path.join(harness.HERE, "sni_watcher.py")],
                  env=dict(os.environ, DBUS_SESSION_BUS_ADDRESS=bus), log=watcher_log)
    session.wait_for(lambda: first_line(watcher_log) == "watching", "the watcher on the program's bus")
    os.kill(daemon.pid, signal.SIGSTOP)
    try:
        program = session.start_program(display=display, name="start-up", env={"DBUS_SESSION_BUS_ADDRESS": bus})
        session.wait_for(lambda: caught(program.pid, signal.SIGTERM), "the program to catch SIGTERM",
                         program=program)
        # Still starting: the bus has not answered, so no loop runs yet.
        time.sleep(0.5)
        assert program.proc.poll() is None, program.log()
        program.proc.send_signal(signal.SIGTERM)
        time.sleep(0.5)
    finally:
        os.kill(daemon.pid, signal.SIGCONT)
    try:
        program.proc.wait(timeout=DEADLINE)
    except subprocess.TimeoutExpired:
        raise AssertionError("the program still runs after a SIGTERM during start-up\n%s" % program.log())
    assert program.proc.returncode == 0, (program.proc.returncode, program.log())


def test(session):
    during_start_up(session)
    broadcaster = session.start_broadcaster()
    session.start_watcher()
    figures = []
    for sig in SIGNALS:
        name = signal.Signals(sig).name
        config = os.path.join(session.tmp, name + "-config", "orvanemenu")
        os.makedirs(config)
        with open(os.path.join(config, "defaults.json"), "w") as f:
            json.dump(DEFAULTS, f)
        with open(os.path.join(config, "defaults.json")) as f:
            before = f.read()

        started = time.time()
        program = session.start_program(name=name, env=broadcaster.env())
        program.wait_registered()
        _, root = program.layout()
        program.click(root.child("Harbour"))
        playing = lambda: len([r for r in broadcaster.requests() if r.get("kind") == "segment"  # noqa: E731
                               and "/orvane_harbour/" in r["path"] and r["t"] >= started and r["status"] == 200])
        session.wait_for(lambda: playing() >= 2, "Harbour playing before %s" % name, program=program)

        sent = time.monotonic()
        program.proc.send_signal(sig)
        try:
            program.proc.wait(timeout=BOUND)
        except subprocess.TimeoutExpired:
            raise AssertionError("the program still runs %.0f s after %s\n%s" % (BOUND, name, program.log()))
        took = time.monotonic() - sent
        figures.append("%s: ended %.2f s after the signal" % (name, took))
        assert program.proc.returncode == 0, (name, program.proc.returncode, program.log())

        with open(os.path.join(config, "defaults.json")) as f:
            after = f.read()
        assert after == before, (name, after)
        assert os.listdir(config) == ["defaults.json"], (name, os.listdir(config))
    print("\n".join(figures))


if __name__ == "__main__":
    harness.run(test)
