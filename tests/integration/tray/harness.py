"""What the tray tests share: a session bus of their own, Xvfb, the tests' StatusNotifierWatcher,
the program, and a client that reads and clicks the status menu over dbusmenu as a panel does.

Everything started here is stopped by pid when the Session closes.
"""
import json
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import dbus
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "support"))
import broadcaster  # noqa: E402

SOURCE = os.environ.get("ORVANE_SOURCE_DIR") or os.path.abspath(os.path.join(HERE, "..", "..", ".."))
BUILD = os.environ.get("ORVANE_BUILD_DIR") or os.path.join(SOURCE, "build")
PROGRAM = os.path.join(BUILD, "orvanemenu")
# The program's private modules, loaded from beside it in a build folder: the XEmbed fallback, the
# media engine (GStreamer) and the HTTP client (libsoup).
MODULES = ("orvanemenu-xembed.so", "orvanemenu-engine.so", "orvanemenu-http.so")
WATCHER = "org.kde.StatusNotifierWatcher"
ITEM = "org.kde.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"
PROPERTIES = "org.freedesktop.DBus.Properties"
DEADLINE = 30.0
FLAG = "\U0001F1EC\U0001F1E7"
# The first run of the broadcaster makes its audio; give it time on a loaded machine.
BROADCASTER_DEADLINE = 240


def ensure_session_bus():
    """Runs the calling script again inside a session bus of its own, once."""
    if os.environ.get("ORVANE_TRAY_SESSION") == "1":
        return
    env = dict(os.environ, ORVANE_TRAY_SESSION="1")
    script = os.path.abspath(sys.argv[0])
    os.execvpe("dbus-run-session", ["dbus-run-session", "--", "/usr/bin/python3", script] + sys.argv[1:], env)


def plain(value):
    """D-Bus values as plain Python ones."""
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.Int16, dbus.Int32, dbus.Int64, dbus.UInt16, dbus.UInt32, dbus.UInt64, dbus.Byte)):
        return int(value)
    if isinstance(value, (dbus.String, dbus.ObjectPath)):
        return str(value)
    if isinstance(value, dbus.Dictionary):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, (dbus.Array, dbus.Struct, list, tuple)):
        return [plain(v) for v in value]
    return value


class Node:
    """One menu entry as a client reads it from GetLayout."""

    def __init__(self, raw):
        self.id = int(raw[0])
        self.props = plain(raw[1])
        self.children = [Node(child) for child in raw[2]]

    @property
    def label(self):
        # dbusmenu doubles underscores; what a user reads has them single.
        return self.props.get("label", "").replace("__", "_")

    @property
    def is_separator(self):
        return self.props.get("type") == "separator"

    def child(self, label):
        for child in self.children:
            if child.label == label:
                return child
        raise AssertionError("no entry %r under %r; have %r" % (label, self.label, [c.label for c in self.children]))

    def at(self, *labels):
        node = self
        for label in labels:
            node = node.child(label)
        return node

    def walk(self):
        yield self
        for child in self.children:
            yield from child.walk()


class Program:
    def __init__(self, session, proc, config_home, log_path):
        self.session = session
        self.proc = proc
        self.config_home = config_home
        self.log_path = log_path
        self.service = None
        self.signals = []

    @property
    def pid(self):
        return self.proc.pid

    def log(self):
        with open(self.log_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def maps(self):
        with open("/proc/%d/maps" % self.pid) as f:
            return f.read()

    def registered_item(self):
        """The entry the watcher lists for this program, or None."""
        watcher = self.session.bus.get_object(WATCHER, "/StatusNotifierWatcher")
        for entry in watcher.Get(WATCHER, "RegisteredStatusNotifierItems", dbus_interface=PROPERTIES):
            # "<bus name><path>", or "<bus name>@<path>" as GNOME Shell's extension lists them.
            name, _, path = str(entry).partition("/")
            name = name.rstrip("@")
            if self.session.pid_of(name) == self.pid:
                return name, "/" + path
        return None

    def wait_registered(self, timeout=DEADLINE):
        found = self.session.wait_for(self.registered_item, "the status item to register with the watcher", timeout,
                                      self)
        self.service, self.item_path = found
        if not self.signals:
            self.session.bus.add_signal_receiver(self._record, bus_name=self.service, interface_keyword="interface",
                                                 member_keyword="member")
        return found

    def _record(self, *args, interface=None, member=None):
        self.signals.append((str(interface), str(member), plain(list(args))))

    def item(self, name):
        proxy = self.session.bus.get_object(self.service, self.item_path)
        return plain(proxy.Get(ITEM, name, dbus_interface=PROPERTIES))

    def menu(self):
        return dbus.Interface(self.session.bus.get_object(self.service, self.item("Menu")), MENU)

    def layout(self, parent=0, depth=-1):
        revision, raw = self.menu().GetLayout(parent, depth, dbus.Array([], signature="s"))
        return int(revision), Node(raw)

    def click(self, node):
        node_id = node.id if isinstance(node, Node) else node
        self.menu().Event(dbus.Int32(node_id), "clicked", dbus.Int32(0, variant_level=1), dbus.UInt32(0))

    def defaults(self):
        path = os.path.join(self.config_home, "orvanemenu", "defaults.json")
        try:
            with open(path) as f:
                return json.load(f)
        except (OSError, ValueError):
            return None

    def wait_label(self, label, timeout=DEADLINE):
        return self.session.wait_for(lambda: self.item("XAyatanaLabel") == label, "the label %r" % label, timeout,
                                     self)

    def wait_layout(self, condition, what, timeout=DEADLINE):
        """Polls GetLayout until `condition(root)` holds; returns (revision, root)."""

        def check():
            revision, root = self.layout()
            return (revision, root) if condition(root) else None

        return self.session.wait_for(check, what, timeout, self)


class Session:
    def __init__(self):
        DBusGMainLoop(set_as_default=True)
        self.bus = dbus.SessionBus()
        self.procs = []
        self.programs = []
        self.tmp = tempfile.mkdtemp(prefix="orvane-tray-")

    def __enter__(self):
        return self

    def __exit__(self, kind, value, traceback):
        # A program still running is asked to leave as the desktop asks it; it must end cleanly.
        # This is also where a sanitized build reports what it found at exit (leaks).
        running = [p for p in self.programs if p.proc.poll() is None]
        for program in running:
            self.stop(program.proc)
        try:
            if kind is None:
                for program in running:
                    assert program.proc.returncode == 0, ("the program ended with %s on SIGTERM\n%s"
                                                          % (program.proc.returncode, program.log()))
        finally:
            self.close()
        return False

    def close(self):
        for proc in reversed(self.procs):
            self.stop(proc)
        shutil.rmtree(self.tmp, ignore_errors=True)

    def stop(self, proc, sig=signal.SIGTERM):
        if proc.poll() is None:
            proc.send_signal(sig)
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait(timeout=10)

    def spawn(self, argv, env=None, log=None, **kwargs):
        out = open(log, "w") if log else subprocess.DEVNULL
        proc = subprocess.Popen(argv, env=env, stdout=out, stderr=subprocess.STDOUT if log else subprocess.DEVNULL,
                                **kwargs)
        if log:
            out.close()
        self.procs.append(proc)
        return proc

    def start_broadcaster(self):
        """The local demo broadcaster on a free port, stopped with the session."""
        started = broadcaster.Broadcaster(self.tmp, deadline=BROADCASTER_DEADLINE, while_waiting=self.pump)
        self.procs.append(started.proc)
        return started

    def pump(self):
        context = GLib.MainContext.default()
        while context.iteration(False):
            pass

    def wait_for(self, condition, what, timeout=DEADLINE, program=None):
        deadline = time.monotonic() + timeout
        last_error = None
        while time.monotonic() < deadline:
            self.pump()
            try:
                result = condition()
                if result:
                    return result
            except dbus.DBusException as error:
                last_error = error
            if program is not None and program.proc.poll() is not None:
                raise AssertionError("the program ended (%s) while waiting for %s\n%s"
                                     % (program.proc.returncode, what, program.log()))
            time.sleep(0.05)
        detail = "\n" + program.log() if program is not None else ""
        raise AssertionError("timed out waiting for %s (%s)%s" % (what, last_error, detail))

    def pid_of(self, name):
        try:
            return int(self.bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus")
                       .GetConnectionUnixProcessID(name, dbus_interface="org.freedesktop.DBus"))
        except dbus.DBusException:
            return None

    def has_owner(self, name):
        return bool(self.bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus")
                    .NameHasOwner(name, dbus_interface="org.freedesktop.DBus"))

    def start_xvfb(self, screen="1024x768x24"):
        """An X server on a free display; returns its name, such as ":5"."""
        read_end, write_end = os.pipe()
        self.spawn(["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-screen", "0", screen],
                   pass_fds=(write_end,))
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + DEADLINE
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            ready, _, _ = select.select([read_end], [], [], 0.5)
            if ready:
                chunk = os.read(read_end, 16)
                if not chunk:
                    break
                number += chunk
        os.close(read_end)
        if not number.strip():
            raise AssertionError("Xvfb did not start")
        return ":" + number.decode().strip()

    def start_watcher(self, replace=False):
        """The tests' watcher; with `replace` it takes the name from the one running now."""
        previous = self.pid_of(WATCHER)
        argv = ["/usr/bin/python3", os.path.join(HERE, "sni_watcher.py")] + (["--replace"] if replace else [])
        proc = self.spawn(argv, log=os.path.join(self.tmp, "watcher-%d.log" % len(self.procs)))
        self.wait_for(lambda: self.pid_of(WATCHER) == proc.pid, "the watcher to take its name")
        assert not replace or previous is not None
        return proc

    def program_env(self, display=None, env=None, name="program"):
        """The environment the program runs in, with a configuration folder of its own for `name`;
        returns (environment, configuration folder)."""
        config_home = os.path.join(self.tmp, name + "-config")
        os.makedirs(config_home, exist_ok=True)
        full_env = dict(os.environ)
        # The desktop the tests run on says nothing of the one a test plays: a test that means GNOME
        # or Wayland says so in `env`.
        for key in ("DISPLAY", "WAYLAND_DISPLAY", "LANGUAGE", "LC_ALL", "LC_MESSAGES", "ORVANEMENU_TRAY",
                    "QT_QPA_PLATFORM", "XDG_CURRENT_DESKTOP", "XDG_SESSION_TYPE"):
            full_env.pop(key, None)
        full_env.update({
            "XDG_CONFIG_HOME": config_home,
            "LANG": "en_GB.UTF-8",
            "ORVANEMENU_AUDIO_SINK": "fakesink sync=true",
            # Nothing listens there: a chosen station becomes current and then plays nothing.
            "ORVANEMENU_STREAM_BASE_URL": "http://127.0.0.1:9/hls/",
        })
        if display:
            full_env["DISPLAY"] = display
        full_env.update(env or {})
        return full_env, config_home

    def start_program(self, program=PROGRAM, display=None, env=None, name="program", args=()):
        full_env, config_home = self.program_env(display, env, name)
        log = os.path.join(self.tmp, name + ".log")
        proc = self.spawn([program] + list(args), env=full_env, log=log)
        self.programs.append(Program(self, proc, config_home, log))
        return self.programs[-1]


# The exit status ctest reads as "skipped" (SKIP_RETURN_CODE in tests/integration/CMakeLists.txt).
SKIPPED = 77


def gstreamer_version():
    """GStreamer's (major, minor), as the program links it."""
    out = subprocess.run(["pkg-config", "--modversion", "gstreamer-1.0"], capture_output=True, text=True,
                         check=True).stdout
    return tuple(int(part) for part in out.strip().split(".")[:2])


def skip_where_hlsdemux2_corrupts_the_heap(what):
    """Skips the test on the playbin3 path (ORVANEMENU_PLAYBIN) of a GStreamer whose hlsdemux2
    corrupts the heap while a server refuses connections (before 1.26): the program never takes
    that path there by itself, and `what` makes the server refuse."""
    if os.environ.get("ORVANEMENU_PLAYBIN") == "playbin3" and gstreamer_version() < (1, 26):
        print("skipped: %s, and GStreamer %d.%d's hlsdemux2 corrupts the heap while a server refuses "
              "connections (the program plays through playbin there)" % ((what,) + gstreamer_version()))
        sys.exit(SKIPPED)


def run(test):
    """Runs `test(session)` in a session bus of its own and reports the outcome as ctest expects."""
    ensure_session_bus()
    with Session() as session:
        test(session)
    print("passed")
