#!/usr/bin/python3
"""Shows the program in one real desktop panel under Xvfb and saves screenshots of it.

Usage (inside a session bus of its own; scripts/screenshots.sh does that):
    screenshots.py gnome|xfce OUTPUT_FOLDER

Starts the panel (GNOME Shell with the AppIndicator extension, or xfce4-panel with its
notification area), the demo broadcaster and the program; plays a station; then clicks the
status item as a user would and saves the screen with the menu open.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "integration", "tray"))
sys.path.insert(0, os.path.join(ROOT, "tests", "integration"))
import harness  # noqa: E402
from test_playback_program import Broadcaster  # noqa: E402

SCREEN = (1280, 1024)
PANEL_HEIGHT = 26  # the top strip both panels fill, above any notification banner
XFCE_PANEL = """<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="28"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
        <value type="int" value="2"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="separator">
      <property name="expand" type="bool" value="true"/>
      <property name="style" type="uint" value="0"/>
    </property>
    <property name="plugin-2" type="string" value="systray">
      <property name="square-icons" type="bool" value="false"/>
    </property>
  </property>
</channel>
"""


def run(argv, env, **kwargs):
    return subprocess.run(argv, env=env, check=True, timeout=120, **kwargs)


def grab(env, path, crop=None):
    """The whole screen (or `crop`, "WxH+X+Y") as a PNG."""
    argv = ["import", "-window", "root"] + (["-crop", crop, "+repage"] if crop else []) + [path]
    run(argv, env)


def changed_columns(before, after):
    """The rightmost x range in which two grabs of the panel strip differ: the item, right of
    anything else that changed meanwhile (a clock, a notification sliding in)."""
    def pixels(path):
        return subprocess.run(["convert", path, "-colorspace", "Gray", "-depth", "8", "gray:-"], check=True,
                              capture_output=True, timeout=60).stdout
    a, b = pixels(before), pixels(after)
    width = SCREEN[0]
    columns = [x for x in range(width) if any(a[y * width + x] != b[y * width + x] for y in range(PANEL_HEIGHT))]
    if not columns:
        return None
    end = start = columns[-1]
    for x in reversed(columns):
        if start - x > 12:
            break
        start = x
    return start, end


def item_shown(env, session, before):
    """Where the panel strip differs from `before`, once two grabs a second apart agree."""
    first, second = os.path.join(session.tmp, "strip-1.png"), os.path.join(session.tmp, "strip-2.png")
    crop = "%dx%d+0+0" % (SCREEN[0], PANEL_HEIGHT)
    grab(env, first, crop)
    time.sleep(3)
    grab(env, second, crop)
    if changed_columns(first, second) is not None:
        return None
    return changed_columns(before, second)


def start_gnome(session, env):
    # GNOME Shell wants a system bus (for logind, accounts, …); a private one stands in for it.
    address_file = os.path.join(session.tmp, "system-bus")
    with open(address_file, "w") as out:
        proc = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"], stdout=out, env=env)
    session.procs.append(proc)
    session.wait_for(lambda: open(address_file).read().strip(), "the stand-in system bus")
    env["DBUS_SYSTEM_BUS_ADDRESS"] = open(address_file).read().strip()
    run(["dconf", "write", "/org/gnome/shell/enabled-extensions", "['ubuntu-appindicators@ubuntu.com']"], env)
    # No welcome tour over the screen.
    run(["dconf", "write", "/org/gnome/shell/welcome-dialog-last-shown-version", "'999'"], env)
    session.spawn(["gnome-shell", "--x11", "--replace"], env=env, log=os.path.join(session.tmp, "gnome-shell.log"))
    session.wait_for(lambda: session.has_owner("org.gnome.Shell"), "GNOME Shell", 120)
    # GNOME starts in the overview; the desktop shows the top bar as a user sees it all day.
    time.sleep(10)
    run(["xdotool", "key", "Escape"], env)


def start_xfce(session, env):
    folder = os.path.join(env["XDG_CONFIG_HOME"], "xfce4", "xfconf", "xfce-perchannel-xml")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "xfce4-panel.xml"), "w") as f:
        f.write(XFCE_PANEL)
    session.spawn(["xfce4-panel", "--disable-wm-check"], env=env, log=os.path.join(session.tmp, "xfce4-panel.log"))


def main():
    desktop, out = sys.argv[1], os.path.abspath(sys.argv[2])
    os.makedirs(out, exist_ok=True)
    # A home of its own, set before the session bus starts: services the bus starts on demand
    # (dconf, xfconfd) must read and write the same settings as the panel.
    if "ORVANE_SCREENSHOT_HOME" not in os.environ:
        home = tempfile.mkdtemp(prefix="orvane-screenshots-")
        runtime = os.path.join(home, "runtime")
        os.makedirs(runtime, mode=0o700)
        os.environ.update(ORVANE_SCREENSHOT_HOME=home, HOME=home, XDG_RUNTIME_DIR=runtime,
                          XDG_CONFIG_HOME=os.path.join(home, ".config"), XDG_DATA_HOME=os.path.join(home, ".local"),
                          XDG_CACHE_HOME=os.path.join(home, ".cache"))
        for key in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"):
            os.environ.pop(key, None)
    harness.ensure_session_bus()
    home = os.environ["ORVANE_SCREENSHOT_HOME"]
    try:
        shoot(desktop, out, home)
    finally:
        shutil.rmtree(home, ignore_errors=True)


def shoot(desktop, out, home):
    with harness.Session() as session:
        try:
            scene(session, desktop, out)
        finally:
            # What the panel and the program said, for when something looks wrong.
            for name in ("gnome-shell.log", "xfce4-panel.log", "program.log"):
                if os.path.exists(os.path.join(session.tmp, name)):
                    shutil.copy(os.path.join(session.tmp, name), os.path.join(out, desktop + "-" + name))


def scene(session, desktop, out):
    display = session.start_xvfb("%dx%dx24" % SCREEN)
    runtime = os.environ["XDG_RUNTIME_DIR"]
    home = os.environ["HOME"]
    env = dict(os.environ, DISPLAY=display, XDG_SESSION_TYPE="x11",
               XDG_CURRENT_DESKTOP="GNOME" if desktop == "gnome" else "XFCE", LANG="en_GB.UTF-8")
    broadcaster = Broadcaster(session)
    (start_gnome if desktop == "gnome" else start_xfce)(session, env)
    session.wait_for(lambda: session.has_owner(harness.WATCHER), "the panel's StatusNotifierWatcher", 120)
    time.sleep(3)
    before = os.path.join(session.tmp, "before.png")
    grab(env, before, "%dx%d+0+0" % (SCREEN[0], PANEL_HEIGHT))

    program = session.start_program(display=display, env={
        "HOME": home, "XDG_RUNTIME_DIR": runtime, "XDG_CURRENT_DESKTOP": env["XDG_CURRENT_DESKTOP"],
        "ORVANEMENU_STREAM_BASE_URL": "http://127.0.0.1:%d/hls/" % broadcaster.port,
        "ORVANEMENU_REWIND_HOST_MARKER": "localhost",
    })
    program.wait_registered(120)
    # The item shows once the panel has read it, which under Xvfb takes seconds.
    shown = session.wait_for(lambda: item_shown(env, session, before), "the item in the panel", 120)
    grab(env, before, "%dx%d+0+0" % (SCREEN[0], PANEL_HEIGHT))
    _, root = program.layout()
    program.click(root.child("Concert"))
    program.wait_label(harness.FLAG + " Concert")
    # Where the panel shows the label, the item is where the panel changed with it.
    if desktop == "gnome":
        shown = session.wait_for(lambda: item_shown(env, session, before), "the label in the panel", 120)
    x = (shown[0] + shown[1]) // 2
    grab(env, os.path.join(out, desktop + "-panel.png"))
    run(["xdotool", "mousemove", str(x), str(PANEL_HEIGHT // 2), "click", "1"], env)
    time.sleep(3)
    # The right of the screen, where both panels put the item and open its menu.
    crop = "%dx%d+%d+0" % (420, SCREEN[1] if desktop == "gnome" else 560, SCREEN[0] - 420)
    grab(env, os.path.join(out, desktop + "-menu.png"), crop)
    if desktop == "xfce":
        # The shortcut slots: the third entry from the bottom opens them.
        run(["xdotool", "key", "Up", "Up", "Up", "Right"], env)
        time.sleep(2)
        grab(env, os.path.join(out, desktop + "-shortcuts.png"), "%dx%d+%d+0" % (640, 560, SCREEN[0] - 640))
    print("item at x %d-%d; screenshots in %s" % (shown[0], shown[1], out))

if __name__ == "__main__":
    main()
