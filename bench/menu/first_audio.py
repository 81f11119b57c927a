#!/usr/bin/python3
"""Prints the time to first audio on the two ways an idle program is first asked to play, and its
memory before and while playing: min / median / max over several runs, each a fresh program.

Menu click: a panel opens the status menu (AboutToShow, which warms the engine), the user reads it
for a second, then clicks a station (dbusmenu Event); time from the click to the first buffer the
sink renders. Hot key: Alt+1 pressed with xdotool on an idle program, whose engine is cold unless
the program starts it at start-up (the last line says); time from starting xdotool to the first
buffer rendered, so it includes xdotool's own start.
The audio goes to orvanebenchsink (bench/compare), which needs a build with -DORVANE_BENCH=ON;
the streams come from the demo broadcaster. Usage: bench/menu/first_audio.py [runs, default 5]
"""
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "compare"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "integration", "tray"))
import harness  # noqa: E402
from measure import Broadcaster, SinkLog, now_ns, spread  # noqa: E402
from startup import memory  # noqa: E402

import dbus  # noqa: E402

RUNS = int(sys.argv[1]) if len(sys.argv) > 1 else 5
MS = 1e6
PLAYING = 5.0  # seconds of playing before the memory is read


def engine_started(program):
    return "libgstcoreelements" in program.maps()


def fresh(session, display, env, name):
    program = session.start_program(display=display, env=env, name=name)
    program.wait_registered()
    # The shortcuts are grabbed before the first menu is built.
    program.wait_layout(lambda root: any(c.label == "Keyboard Shortcuts" for c in root.children), "the menu")
    time.sleep(1.0)
    return program, memory(program.pid) + (engine_started(program),)


def menu_click(session, display, env, sink, i):
    program, idle = fresh(session, display, env, "click-%d" % i)
    _, root = program.layout()
    # The first station entry, outside the shortcuts' submenu (whose entries assign a slot).
    station = next(node for top in root.children if top.label != "Keyboard Shortcuts" for node in top.walk()
                   if node.props.get("toggle-type") == "checkmark" and node.label != "Launch at Login")
    program.menu().AboutToShow(dbus.Int32(0))
    time.sleep(1.0)
    t0 = now_ns()
    program.click(station)
    played = sink.wait(program.pid, after=t0)
    time.sleep(PLAYING)
    playing = memory(program.pid)
    session.stop(program.proc)
    return (played["t"] - t0) / MS, idle, playing


def hot_key(session, display, env, sink, i):
    program, idle = fresh(session, display, env, "key-%d" % i)
    t0 = now_ns()
    subprocess.run(["xdotool", "key", "alt+1"], env=dict(os.environ, DISPLAY=display), check=True, timeout=30)
    played = sink.wait(program.pid, after=t0)
    session.stop(program.proc)
    return (played["t"] - t0) / MS, idle, None


def row(what, values, unit):
    low, median, high = spread(values)
    print("%-36s %7.1f %7.1f %7.1f %s" % (what, low, median, high, unit))


def main():
    harness.ensure_session_bus()
    tmp = tempfile.mkdtemp(prefix="orvane-first-audio-")
    os.environ["GST_PLUGIN_PATH"] = os.path.join(harness.BUILD, "bench-gst-plugins")
    os.environ["GST_REGISTRY"] = os.path.join(tmp, "gst-registry.bin")
    os.environ["ORVANE_BENCH_SINK_LOG"] = os.path.join(tmp, "sink.log")
    # The registry is built once here, so that no measured start pays for the plugin scan.
    subprocess.run(["gst-inspect-1.0", "orvanebenchsink"], stdout=subprocess.DEVNULL, check=True)
    sink = SinkLog(os.environ["ORVANE_BENCH_SINK_LOG"])
    with harness.Session() as session:
        display = session.start_xvfb()
        session.start_watcher()
        broadcaster = Broadcaster(tmp, harness.BUILD)
        try:
            broadcaster.warm()
            env = {"ORVANEMENU_STREAM_BASE_URL": broadcaster.base + "/hls/",
                   "ORVANEMENU_REWIND_HOST_MARKER": "localhost", "ORVANEMENU_AUDIO_SINK": "orvanebenchsink",
                   "ORVANEMENU_UPDATE_FEED_URL": ""}
            clicks = [menu_click(session, display, env, sink, i) for i in range(RUNS)]
            keys = [hot_key(session, display, env, sink, i) for i in range(RUNS)]
        finally:
            broadcaster.close()
    print("%d runs, %s                  min  median     max" % (RUNS, harness.PROGRAM))
    row("menu click (warmed) -> audio", [c[0] for c in clicks], "ms")
    row("Alt+1 on the idle program -> audio", [k[0] for k in keys], "ms")
    idle = [c[1] for c in clicks + keys]
    row("idle Rss", [m[0] / 1024 for m in idle], "MiB")
    row("idle Pss", [m[1] / 1024 for m in idle], "MiB")
    print("GStreamer started while idle: %s" % ("yes" if any(m[2] for m in idle) else "no"))
    row("Rss after %.0f s playing" % PLAYING, [c[2][0] / 1024 for c in clicks], "MiB")
    row("Pss after %.0f s playing" % PLAYING, [c[2][1] / 1024 for c in clicks], "MiB")


if __name__ == "__main__":
    main()
