#!/usr/bin/python3
"""Prints the program's memory once it has settled, on each of its two tray paths.

StatusNotifierItem path: Xvfb and a StatusNotifierWatcher, so the process loads Qt Core and
D-Bus only. XEmbed path: Xvfb and trayer with no watcher, so the process loads Qt Widgets
for its tray icon. Each run has a session bus of its own and is measured after it has been idle
for a while. Usage: bench/menu/idle_rss.py [seconds idle, default 10]
"""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "integration",
                                "tray"))
import harness  # noqa: E402

IDLE = float(sys.argv[1]) if len(sys.argv) > 1 else 10.0


def memory(pid):
    """VmRSS and Pss in KiB."""
    with open("/proc/%d/status" % pid) as f:
        rss = next(int(line.split()[1]) for line in f if line.startswith("VmRSS:"))
    with open("/proc/%d/smaps_rollup" % pid) as f:
        pss = next(int(line.split()[1]) for line in f if line.startswith("Pss:"))
    return rss, pss


def measure(session, path):
    display = session.start_xvfb()
    runtime = os.path.join(session.tmp, "runtime")
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    env = {"XDG_RUNTIME_DIR": runtime}
    if path == "sni":
        session.start_watcher()
        program = session.start_program(display=display, env=env)
        program.wait_registered()
    else:
        session.spawn(["trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24"],
                      env=dict(os.environ, DISPLAY=display, XDG_RUNTIME_DIR=runtime))
        program = session.start_program(display=display, env=env)
        session.wait_for(lambda: "libQt6Widgets" in program.maps(), "the XEmbed path", program=program)
    time.sleep(IDLE)
    rss, pss = memory(program.pid)
    gui = "yes" if "libQt6Gui" in program.maps() else "no"
    print("%-24s VmRSS %6.1f MiB   Pss %6.1f MiB   Qt GUI mapped: %s" % (
        {"sni": "StatusNotifierItem path", "xembed": "XEmbed path"}[path], rss / 1024, pss / 1024, gui), flush=True)


def main():
    which = os.environ.get("ORVANE_RSS_PATH")
    if which:
        with harness.Session() as session:
            measure(session, which)
        return
    # Each path in a session bus of its own.
    for path in ("sni", "xembed"):
        os.spawnvpe(os.P_WAIT, "dbus-run-session",
                    ["dbus-run-session", "--", "/usr/bin/python3", os.path.abspath(__file__)] + sys.argv[1:],
                    dict(os.environ, ORVANE_RSS_PATH=path, ORVANE_TRAY_SESSION="1"))


if __name__ == "__main__":
    main()
