#!/usr/bin/python3
"""With no StatusNotifierWatcher, the status item falls back to an XEmbed tray icon.

Under Xvfb with trayer (an XEmbed tray) and no watcher, the program takes the widgets path at
start-up: it maps Qt Widgets, and its icon is embedded in trayer's panel. A middle click on the
icon pauses and resumes the current station, and does nothing before there is one. Its QMenu,
opened by a click on the icon, works from the keyboard: choosing "Launch at Login" writes the
autostart entry. When a watcher appears, the StatusNotifierItem registers and the tray icon gives
way to it; quitting through the status menu then ends the program cleanly.
"""
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "tray"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import FLAG  # noqa: E402

WINDOW = re.compile(r'^\s*(0x[0-9a-f]+) "([^"]*)": \("([^"]*)" "([^"]*)"\)\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+)\s+\+(-?\d+)\+(-?\d+)')


def windows(display, root="-root"):
    args = ["xwininfo", "-tree"] + ([root] if root == "-root" else ["-id", root])
    out = subprocess.run(args, env=dict(os.environ, DISPLAY=display), capture_output=True, text=True,
                         timeout=20).stdout
    found = []
    for line in out.splitlines():
        match = WINDOW.match(line)
        if match:
            found.append({"id": match.group(1), "name": match.group(2), "class": match.group(4),
                          "size": (int(match.group(5)), int(match.group(6))),
                          "at": (int(match.group(9)), int(match.group(10)))})
    return found


def tray_icon(display):
    """Our icon window inside trayer's panel, or None."""
    panels = [w for w in windows(display) if w["class"] == "trayer" and w["name"] == "panel"]
    for panel in panels:
        for window in windows(display, panel["id"]):
            if window["class"] == "orvanemenu":
                return window
    return None


def placed_icon(display):
    """The icon once trayer has laid it out: it is embedded first at a place of its own, partly
    outside the panel, and moved into it a moment later."""
    icon = tray_icon(display)
    panel = next((w for w in windows(display) if w["class"] == "trayer" and w["name"] == "panel"), None)
    if icon is None or panel is None:
        return None
    inside = all(panel["at"][i] <= icon["at"][i]
                 and icon["at"][i] + icon["size"][i] <= panel["at"][i] + panel["size"][i] for i in (0, 1))
    return icon if inside else None


def test(session):
    display = session.start_xvfb()
    runtime = os.path.join(session.tmp, "runtime")
    os.makedirs(runtime, mode=0o700)
    env = dict(os.environ, DISPLAY=display, XDG_RUNTIME_DIR=runtime)
    session.spawn(["trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24"],
                  env=env, log=os.path.join(session.tmp, "trayer.log"))
    session.wait_for(lambda: any(w["class"] == "trayer" for w in windows(display)), "trayer's panel")

    broadcaster = session.start_broadcaster()
    program = session.start_program(display=display, env={
        "XDG_RUNTIME_DIR": runtime,
        "ORVANEMENU_STREAM_BASE_URL": "http://127.0.0.1:%d/hls/" % broadcaster.port,
        "ORVANEMENU_REWIND_HOST_MARKER": "localhost",
    })
    icon = session.wait_for(lambda: placed_icon(display), "the tray icon in trayer's panel", program=program)
    maps = program.maps()
    assert "libQt6Widgets" in maps, "the fallback path maps no Qt Widgets"

    x, y = icon["at"][0] + icon["size"][0] // 2, icon["at"][1] + icon["size"][1] // 2
    # A middle click with no station does nothing; with one, it pauses and resumes it as
    # choosing it again in the menu does.
    mpris = session.bus.get_object("org.mpris.MediaPlayer2.orvanemenu", "/org/mpris/MediaPlayer2")

    def status():
        return str(mpris.Get("org.mpris.MediaPlayer2.Player", "PlaybackStatus", dbus_interface=harness.PROPERTIES))

    def position():
        return int(mpris.Get("org.mpris.MediaPlayer2.Player", "Position", dbus_interface=harness.PROPERTIES))

    def middle_click():
        subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "2"], env=env, check=True, timeout=30)

    middle_click()
    time.sleep(1)
    assert status() == "Stopped", status()
    # Pulse chosen through the menu the program exports on the bus all along.
    program.service = next(n for n in session.bus.list_names() if n.startswith(":") and session.pid_of(n) == program.pid)
    program.item_path = "/StatusNotifierItem"
    _, root = program.layout()
    program.click(root.child("Pulse"))
    session.wait_for(lambda: status() == "Playing", "Pulse chosen", program=program)
    # The status says Playing from the click on; the player that a middle click pauses exists once
    # the stream is resolved and the engine started, which is when Position starts to count.
    session.wait_for(lambda: position() > 0, "Pulse playing", program=program)
    middle_click()
    session.wait_for(lambda: status() == "Paused", "paused by a middle click", program=program)
    # Apart by more than the double-click time: Qt reports a quick second press as a double click,
    # which the tray icon has only for the left button.
    time.sleep(1)
    middle_click()
    session.wait_for(lambda: status() == "Playing", "resumed by a middle click", program=program)

    # Left click opens the menu; from the bottom, the fourth entry up is "Launch at Login".
    entry = os.path.join(program.config_home, "autostart", "orvanemenu.desktop")
    xdotool = ["xdotool", "mousemove", str(x), str(y), "click", "1", "sleep", "1",
               "key", "Up", "Up", "Up", "Up", "Return"]
    subprocess.run(xdotool, env=env, check=True, timeout=30)
    session.wait_for(lambda: os.path.exists(entry), "the autostart entry chosen from the tray menu", program=program)

    # A watcher appears: the StatusNotifierItem takes over and the tray icon goes.
    session.start_watcher()
    program.wait_registered()
    program.wait_label(FLAG + " Pulse")
    session.wait_for(lambda: tray_icon(display) is None, "the tray icon to give way", program=program)
    _, root = program.layout()
    assert root.child("Launch at Login").props["toggle-state"] == 1

    for bad in ("QSystemTrayIcon", "cannot load", "QWidget", "Segmentation"):
        assert bad not in program.log(), program.log()
    program.click(root.child("Quit"))
    session.wait_for(lambda: program.proc.poll() is not None, "the program to quit")
    assert program.proc.returncode == 0, (program.proc.returncode, program.log())


if __name__ == "__main__":
    harness.run(test)
