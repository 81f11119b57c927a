#!/usr/bin/python3
"""Shows the program in one real desktop panel under Xvfb and saves screenshots of it.

Usage (inside a session bus of its own; scripts/screenshots.sh does that):
    screenshots.py gnome|xfce|plasma OUTPUT_FOLDER

Starts the panel (GNOME Shell with the AppIndicator extension, xfce4-panel with its
notification area, or Plasma's plasmashell with its system tray), the demo broadcaster and the
program; plays a station; then clicks the status item as a user would and saves the screen with
the menu open.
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

SCREEN = (1280, 1024)
PANEL_HEIGHT = 26  # the top strip GNOME's and XFCE's panels fill, above any notification banner
# Plasma's panel sits at the foot of the screen, as Plasma lays it out by default.
PLASMA_PANEL_HEIGHT = 44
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
PLASMA_LAYOUT = """
panels().forEach(function (panel) { panel.remove(); });
var panel = new Panel;
panel.location = "bottom";
panel.height = %d;
panel.addWidget("org.kde.plasma.kickoff");
panel.addWidget("org.kde.plasma.panelspacer");
panel.addWidget("org.kde.plasma.systemtray");
""" % PLASMA_PANEL_HEIGHT
DESKTOP_NAMES = {"gnome": "GNOME", "xfce": "XFCE", "plasma": "KDE"}


def run(argv, env, **kwargs):
    return subprocess.run(argv, env=env, check=True, timeout=120, **kwargs)


def grab(env, path, crop=None):
    """The whole screen (or `crop`, "WxH+X+Y") as a PNG."""
    argv = ["import", "-window", "root"] + (["-crop", crop, "+repage"] if crop else []) + [path]
    run(argv, env)


def strip_of(desktop):
    """The panel's strip of the screen as (y, height)."""
    if desktop == "plasma":
        return SCREEN[1] - PLASMA_PANEL_HEIGHT, PLASMA_PANEL_HEIGHT
    return 0, PANEL_HEIGHT


def strip_crop(strip):
    return "%dx%d+0+%d" % (SCREEN[0], strip[1], strip[0])


def changed_columns(before, after, height):
    """The rightmost x range in which two grabs of the panel strip differ: the item, right of
    anything else that changed meanwhile (a clock, a notification sliding in)."""
    def pixels(path):
        return subprocess.run(["convert", path, "-colorspace", "Gray", "-depth", "8", "gray:-"], check=True,
                              capture_output=True, timeout=60).stdout
    a, b = pixels(before), pixels(after)
    width = SCREEN[0]
    columns = [x for x in range(width) if any(a[y * width + x] != b[y * width + x] for y in range(height))]
    if not columns:
        return None
    end = start = columns[-1]
    for x in reversed(columns):
        if start - x > 12:
            break
        start = x
    return start, end


def icon_columns(env, session, strip):
    """The x range of the panel strip where the item's red radio body shows, or None. Plasma
    adds its media player's entry to the tray beside the item as soon as the program is on
    the bus, so there a change in the strip does not single the item out."""
    path = os.path.join(session.tmp, "strip-icon.png")
    grab(env, path, strip_crop(strip))
    rgb = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], check=True, capture_output=True,
                         timeout=60).stdout
    width = SCREEN[0]

    def red(x, y):
        r, g, b = rgb[3 * (y * width + x):3 * (y * width + x) + 3]
        return r > 170 and g < 90 and b < 80
    columns = [x for x in range(width) if any(red(x, y) for y in range(strip[1]))]
    return (columns[0], columns[-1]) if columns else None


def item_shown(env, session, before, strip):
    """Where the panel strip differs from `before`, once two grabs a second apart agree."""
    first, second = os.path.join(session.tmp, "strip-1.png"), os.path.join(session.tmp, "strip-2.png")
    grab(env, first, strip_crop(strip))
    time.sleep(3)
    grab(env, second, strip_crop(strip))
    if changed_columns(first, second, strip[1]) is not None:
        return None
    return changed_columns(before, second, strip[1])


def settled(env, session, strip):
    """Waits until the panel strip shows something and stays the same for two seconds."""
    def still():
        first, second = os.path.join(session.tmp, "strip-1.png"), os.path.join(session.tmp, "strip-2.png")
        grab(env, first, strip_crop(strip))
        time.sleep(2)
        grab(env, second, strip_crop(strip))
        blank = os.path.join(session.tmp, "strip-blank.png")
        run(["convert", second, "-fill", "black", "-colorize", "100", blank], env)
        return changed_columns(first, second, strip[1]) is None and changed_columns(blank, second, strip[1])
    session.wait_for(still, "the panel to settle", 120)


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


def start_plasma(session, env):
    # Mesa's software rendering where Qt Quick asks for OpenGL; Xvfb has no GPU.
    # QSG_INFO: the log says which renderer Qt Quick got.
    env.update(KDE_FULL_SESSION="true", KDE_SESSION_VERSION="5", LIBGL_ALWAYS_SOFTWARE="1", QSG_INFO="1")
    # Services the bus starts on demand (the activity manager, kglobalaccel) need the display too.
    run(["dbus-update-activation-environment", "DISPLAY", "XDG_CURRENT_DESKTOP", "XDG_SESSION_TYPE",
         "KDE_FULL_SESSION", "KDE_SESSION_VERSION", "LIBGL_ALWAYS_SOFTWARE", "QSG_INFO", "HOME", "XDG_CONFIG_HOME",
         "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "LANG"], env)
    # In a Plasma session kded5 runs beside the shell; its statusnotifierwatcher module is the
    # StatusNotifierWatcher the system tray shows items from.
    session.spawn(["kded5"], env=env, log=os.path.join(session.tmp, "kded5.log"))
    session.spawn(["plasmashell", "--no-respawn"], env=env, log=os.path.join(session.tmp, "plasmashell.log"))
    session.wait_for(lambda: session.has_owner("org.kde.plasmashell"), "plasmashell", 120)
    # Plasma's first start lays out its default panel; once it stands, this one replaces it and
    # keeps the launcher and the system tray. No clock: its minute changing would look like the
    # item appearing.
    strip = strip_of("plasma")
    settled(env, session, strip)
    shell = session.bus.get_object("org.kde.plasmashell", "/PlasmaShell")
    shell.evaluateScript(PLASMA_LAYOUT, dbus_interface="org.kde.PlasmaShell", timeout=120)
    settled(env, session, strip)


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
            for name in ("gnome-shell.log", "xfce4-panel.log", "plasmashell.log", "kded5.log", "program.log"):
                if os.path.exists(os.path.join(session.tmp, name)):
                    shutil.copy(os.path.join(session.tmp, name), os.path.join(out, desktop + "-" + name))


def scene(session, desktop, out):
    display = session.start_xvfb("%dx%dx24" % SCREEN)
    runtime = os.environ["XDG_RUNTIME_DIR"]
    home = os.environ["HOME"]
    env = dict(os.environ, DISPLAY=display, XDG_SESSION_TYPE="x11", XDG_CURRENT_DESKTOP=DESKTOP_NAMES[desktop],
               LANG="en_GB.UTF-8")
    broadcaster = session.start_broadcaster()
    {"gnome": start_gnome, "xfce": start_xfce, "plasma": start_plasma}[desktop](session, env)
    session.wait_for(lambda: session.has_owner(harness.WATCHER), "the panel's StatusNotifierWatcher", 120)
    time.sleep(3)
    strip = strip_of(desktop)
    before = os.path.join(session.tmp, "before.png")
    grab(env, before, strip_crop(strip))

    program = session.start_program(display=display, env={
        "HOME": home, "XDG_RUNTIME_DIR": runtime, "XDG_CURRENT_DESKTOP": env["XDG_CURRENT_DESKTOP"],
        **broadcaster.env(),
    })
    program.wait_registered(120)
    # The item shows once the panel has read it, which under Xvfb takes seconds.
    if desktop == "plasma":
        shown = session.wait_for(lambda: icon_columns(env, session, strip), "the item in the panel", 120)
    else:
        shown = session.wait_for(lambda: item_shown(env, session, before, strip), "the item in the panel", 120)
    grab(env, before, strip_crop(strip))
    _, root = program.layout()
    program.click(root.child("Concert"))
    program.wait_label(harness.FLAG + " Concert")
    # Where the panel shows the label, the item is where the panel changed with it.
    if desktop == "gnome":
        shown = session.wait_for(lambda: item_shown(env, session, before, strip), "the label in the panel", 120)
    # Plasma's media player entry joins the tray once the station plays, and moves the item.
    if desktop == "plasma":
        session.wait_for(lambda: playback_status(session) == "Playing", "Concert to play", 120)
        settled(env, session, strip)
        shown = icon_columns(env, session, strip)
    x, y = (shown[0] + shown[1]) // 2, strip[0] + strip[1] // 2
    grab(env, os.path.join(out, desktop + "-panel.png"))
    if desktop == "plasma":
        plasma_scene(session, env, program, (x, y), out)
        print("item at x %d-%d; screenshots in %s" % (shown[0], shown[1], out))
        return
    run(["xdotool", "mousemove", str(x), str(y), "click", "1"], env)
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


def keys_to(root, *labels):
    """The arrow keys that walk a freshly opened menu to the entry at `labels` and open each
    submenu on the way: Down steps over entries one can choose, Right opens a submenu.

    Qt 5.15.8 places a submenu that opens for the first time from a menu touching the right
    edge of the screen past that edge (seen with Plasma's tray menu under Xvfb: x 1276 of 1280);
    from the second time on it opens to the left, inside the screen. Each submenu is opened,
    closed and opened again, as a user does who finds it missing."""
    keys = []
    node = root
    for depth, label in enumerate(labels):
        choosable = [c for c in node.children if not c.is_separator and c.props.get("enabled", True)]
        target = node.child(label)
        # Qt selects the first entry of a submenu it opens from the keyboard.
        steps = choosable.index(target) + (1 if depth == 0 else 0)
        keys += ["Down"] * steps
        if depth + 1 < len(labels) or target.children:
            keys += ["Right", "Left", "Right"]
        node = target
    return keys


def player_property(session, name):
    """A property of the program's MPRIS player, as a plain value."""
    player = session.bus.get_object("org.mpris.MediaPlayer2.orvanemenu", "/org/mpris/MediaPlayer2")
    return harness.plain(player.Get("org.mpris.MediaPlayer2.Player", name, dbus_interface=harness.PROPERTIES))


def playback_status(session):
    return player_property(session, "PlaybackStatus")


def plasma_scene(session, env, program, at, out):
    """The tool tip, the menu with a station submenu and a slot submenu open, and a middle click."""
    x, y = at
    # The right of the screen above the panel, where Plasma opens the tool tip and the menu.
    def corner(name, width, height):
        grab(env, os.path.join(out, "plasma-" + name + ".png"),
             "%dx%d+%d+%d" % (width, height, SCREEN[0] - width, SCREEN[1] - height))

    run(["xdotool", "mousemove", str(x), str(y)], env)
    time.sleep(4)
    corner("tooltip", 420, 200)

    run(["xdotool", "click", "1"], env)
    time.sleep(3)
    corner("menu", 480, 700)
    _, root = program.layout()
    run(["xdotool", "key", "--delay", "400"] + keys_to(root, "Local Stations"), env)
    time.sleep(2)
    corner("stations", 460, SCREEN[1])
    run(["xdotool", "key", "Escape", "Escape"], env)
    time.sleep(1)

    run(["xdotool", "mousemove", str(x), str(y), "click", "1"], env)
    time.sleep(3)
    slots = root.child("Keyboard Shortcuts").children
    run(["xdotool", "key", "--delay", "400"] + keys_to(root, "Keyboard Shortcuts", slots[0].label), env)
    time.sleep(2)
    corner("shortcuts", 460, SCREEN[1])
    run(["xdotool", "key", "Escape", "Escape", "Escape"], env)
    time.sleep(1)

    # A middle click pauses the station that plays, and a second one resumes it.
    statuses = [playback_status(session)]
    for _ in range(2):
        run(["xdotool", "mousemove", str(x), str(y), "click", "2"], env)
        time.sleep(3)
        statuses.append(playback_status(session))
    print("playback status before and after each middle click: %s" % " -> ".join(statuses))
    # A wheel notch down and one up over the item.
    volumes = [player_property(session, "Volume")]
    for button in ("5", "4"):
        run(["xdotool", "mousemove", str(x), str(y), "click", button], env)
        time.sleep(2)
        volumes.append(player_property(session, "Volume"))
    print("volume before and after a wheel notch down and one up: %s" % " -> ".join("%.2f" % v for v in volumes))

    # A station whose name the tool tip's markup must escape.
    program.click(root.at("Local Stations", "Lorne & Mayfield"))
    program.wait_label(harness.FLAG + " Lorne & Mayfield")
    run(["xdotool", "mousemove", "0", str(SCREEN[1] // 2)], env)
    time.sleep(1)
    run(["xdotool", "mousemove", str(x), str(y)], env)
    time.sleep(4)
    corner("tooltip-ampersand", 420, 200)


if __name__ == "__main__":
    main()
