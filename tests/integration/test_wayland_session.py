#!/usr/bin/python3
"""The real program in a real Wayland session (headless weston) with no X display.

The status item registers with the tests' watcher, a station chosen from its menu plays the
local demo broadcaster (to a fake sink) and shows through MPRIS, no X11 connection is made, and
with no GlobalShortcuts portal on the bus the program says once on standard error that global
shortcuts are not available on this desktop.
"""
import os
import socket as pysocket
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "tray"))
sys.path.insert(0, HERE)
import harness  # noqa: E402
from harness import FLAG  # noqa: E402
from test_playback_program import segments  # noqa: E402

NO_SHORTCUTS = "global shortcuts are not available on this desktop"


def unix_socket_paths(pid):
    """The file-system paths of the Unix sockets the process holds open."""
    inodes = set()
    for fd in os.listdir("/proc/%d/fd" % pid):
        try:
            target = os.readlink("/proc/%d/fd/%s" % (pid, fd))
        except OSError:
            continue
        if target.startswith("socket:["):
            inodes.add(target[8:-1])
    paths = []
    with open("/proc/net/unix") as f:
        for line in f.readlines()[1:]:
            fields = line.split()
            if len(fields) >= 8 and fields[6] in inodes:
                paths.append(fields[7])
    return paths


def start_weston(session):
    runtime = os.path.join(session.tmp, "runtime")
    os.makedirs(runtime, mode=0o700)
    socket = "wayland-orvane"
    env = dict(os.environ, XDG_RUNTIME_DIR=runtime)
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    session.spawn(["weston", "--backend=headless-backend.so", "--socket=" + socket, "--idle-time=0"], env=env,
                  log=os.path.join(session.tmp, "weston.log"))
    path = os.path.join(runtime, socket)
    session.wait_for(lambda: os.path.exists(path), "weston's socket")
    # The compositor answers on it: a connection is accepted.
    probe = pysocket.socket(pysocket.AF_UNIX, pysocket.SOCK_STREAM)
    session.wait_for(lambda: probe.connect_ex(path) == 0, "weston to accept a client")
    probe.close()
    return runtime, socket


def test(session):
    runtime, socket = start_weston(session)
    broadcaster = session.start_broadcaster()
    session.start_watcher()
    program = session.start_program(env={
        "WAYLAND_DISPLAY": socket,
        "XDG_RUNTIME_DIR": runtime,
        "XDG_SESSION_TYPE": "wayland",
        "ORVANEMENU_STREAM_BASE_URL": "http://127.0.0.1:%d/hls/" % broadcaster.port,
        "ORVANEMENU_REWIND_HOST_MARKER": "localhost",
    })
    program.wait_registered()
    program.wait_label(FLAG)

    _, root = program.layout()
    program.click(root.child("Pulse"))
    program.wait_label(FLAG + " Pulse")
    mpris = session.bus.get_object("org.mpris.MediaPlayer2.orvanemenu", "/org/mpris/MediaPlayer2")
    session.wait_for(lambda: mpris.Get("org.mpris.MediaPlayer2.Player", "PlaybackStatus",
                                       dbus_interface=harness.PROPERTIES) == "Playing", "Pulse playing",
                     program=program)
    session.wait_for(lambda: len(segments(broadcaster.requests(), "orvane_pulse")) >= 3, "Pulse's segments",
                     program=program)

    assert not [p for p in unix_socket_paths(program.pid) if "X11" in p], unix_socket_paths(program.pid)
    maps = program.maps()
    assert "libQt6Gui" not in maps and "libQt6Widgets" not in maps, "a Qt GUI library is mapped"
    log = program.log()
    assert log.count(NO_SHORTCUTS) == 1, log


if __name__ == "__main__":
    harness.run(test)
