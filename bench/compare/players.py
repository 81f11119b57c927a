"""The players under comparison, each started and driven the way its users drive it.

OrvaneMenu: through its status menu over dbusmenu (as a panel does) and MPRIS2.
Bare playbin3: gst-launch-1.0, the engine alone, from process start.
mpv: its JSON IPC socket (loadfile, seek; "playback-restart" marks audio flowing to its output).
Goodvibes: under Xvfb, told what to play over MPRIS2 (OpenUri).
Every GStreamer player plays into orvanebenchsink, the same synchronising sink; mpv plays to its
null output, which keeps time as a device would.
"""
import json
import os
import signal
import socket
import subprocess
import threading
import time

import dbus

from measure import now_ns, wait_until

MENU = "com.canonical.dbusmenu"
MPRIS = "org.mpris.MediaPlayer2"
MPRIS_PATH = "/org/mpris/MediaPlayer2"
SINK = "orvanebenchsink"


def stop_process(proc, sig=signal.SIGTERM, timeout=10):
    if proc.poll() is None:
        proc.send_signal(sig)
        try:
            proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


class Orvane:
    """The program, started through the tray tests' harness (session bus, watcher, Xvfb)."""

    def __init__(self, session, program, display, broadcaster, name):
        env = {
            "ORVANEMENU_STREAM_BASE_URL": broadcaster.base + "/hls/",
            "ORVANEMENU_REWIND_HOST_MARKER": "localhost",
            "ORVANEMENU_AUDIO_SINK": SINK,
            "ORVANEMENU_UPDATE_FEED_URL": "",
        }
        self.session = session
        self.t_start = now_ns()
        self.program = session.start_program(program=program, display=display, env=env, name=name)
        self.pid = self.program.pid
        self.menu = None

    def ready(self, timeout=30):
        service, _ = self.program.wait_registered(timeout)
        bus = self.session.bus
        self.menu = dbus.Interface(bus.get_object(service, self.program.item("Menu")), MENU)
        self.player = dbus.Interface(bus.get_object(MPRIS + ".orvanemenu", MPRIS_PATH), MPRIS + ".Player")

    def stations(self):
        """{label: dbusmenu id} of every station entry, as a panel reads them from GetLayout."""
        _, root = self.program.layout()
        found = {}

        def visit(node, top):
            for child in node.children:
                if top and child.label == "Keyboard Shortcuts":
                    continue
                if child.children:
                    visit(child, False)
                elif child.props.get("toggle-type") == "checkmark" and child.label != "Launch at Login":
                    found[child.label] = child.id

        visit(root, True)
        return found

    def click(self, entry_id):
        """Chooses a menu entry; returns when the click was sent."""
        t = now_ns()
        self.menu.Event(dbus.Int32(entry_id), "clicked", dbus.Int32(0, variant_level=1), dbus.UInt32(0),
                        timeout=30)
        return t

    def seek(self, microseconds):
        """What `playerctl position 15-` sends (Seek(-15000000)); returns when it was sent."""
        t = now_ns()
        self.player.Seek(dbus.Int64(microseconds), timeout=30)
        return t

    def close(self):
        self.session.stop(self.program.proc)


# The AAC decoder the program chooses (it ranks faad first), for a reference built like it.
AS_THE_PROGRAM = {"GST_PLUGIN_FEATURE_RANK": "faad:MAX"}


class GstLaunch:
    """gst-launch-1.0 playbin3 on a URL, into the same sink; `env` adds to the environment."""

    def __init__(self, url, env=None):
        full_env = dict(os.environ, **(env or {}))
        self.t_start = now_ns()
        self.wall_start = time.time()
        self.proc = subprocess.Popen(["gst-launch-1.0", "playbin3", "uri=" + url, "audio-sink=" + SINK],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=full_env)
        self.pid = self.proc.pid

    def close(self):
        stop_process(self.proc, signal.SIGINT)


class Mpv:
    """mpv with no video and its null audio output, driven over its IPC socket."""

    def __init__(self, tmp, name, url=None):
        self.socket_path = os.path.join(tmp, name + ".sock")
        if os.path.exists(self.socket_path):
            os.unlink(self.socket_path)
        argv = ["mpv", "--no-config", "--no-video", "--ao=null", "--input-ipc-server=" + self.socket_path]
        argv += [url] if url else ["--idle=yes"]
        self.t_start = now_ns()
        self.wall_start = time.time()
        self.proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        self.pid = self.proc.pid
        self.messages = []
        self._lock = threading.Lock()
        self._next_id = 0
        self.sock = socket.socket(socket.AF_UNIX)

        def connect():
            if self.proc.poll() is not None:
                raise RuntimeError("mpv ended at start-up")
            try:
                self.sock.connect(self.socket_path)
                return True
            except OSError:
                return False

        # mpv opens the socket before it opens the stream, so no event is missed.
        wait_until(connect, 30, "mpv's IPC socket", 0.002)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        stream = self.sock.makefile("rb")
        for line in stream:
            t = now_ns()
            try:
                message = json.loads(line)
            except ValueError:
                continue
            with self._lock:
                self.messages.append((t, message))

    def send(self, *command):
        """Sends a command; returns (time sent, request id)."""
        with self._lock:
            self._next_id += 1
            request = self._next_id
        t = now_ns()
        self.sock.sendall((json.dumps({"command": list(command), "request_id": request}) + "\n").encode())
        return t, request

    def reply(self, request, timeout=10):
        def find():
            with self._lock:
                for _, m in self.messages:
                    if m.get("request_id") == request:
                        return m
            return None

        m = wait_until(find, timeout, "mpv's reply")
        return m.get("data")

    def command(self, *command):
        return self.reply(self.send(*command)[1])

    def event(self, name, after=0):
        with self._lock:
            for t, m in self.messages:
                if t >= after and m.get("event") == name:
                    return t
        return None

    def wait_event(self, name, after=0, timeout=20):
        return wait_until(lambda: self.event(name, after), timeout, "mpv's %s event" % name)

    def close(self):
        try:
            self.send("quit")
            self.proc.wait(timeout=5)
        except (OSError, subprocess.TimeoutExpired):
            stop_process(self.proc)
        self.sock.close()


class Goodvibes:
    """Goodvibes with its window on the benchmark's Xvfb, its settings in a folder of its own
    (the keyfile GSettings back end) and its output set to the benchmark sink."""

    def __init__(self, session, tmp, display, name):
        home = os.path.join(tmp, name)
        settings = os.path.join(home, "config", "glib-2.0", "settings")
        os.makedirs(settings, exist_ok=True)
        with open(os.path.join(settings, "keyfile"), "w") as f:
            f.write("[io/gitlab/Goodvibes/Core]\npipeline-enabled=true\npipeline-string='%s'\n" % SINK)
        env = dict(os.environ, DISPLAY=display, GSETTINGS_BACKEND="keyfile",
                   XDG_CONFIG_HOME=os.path.join(home, "config"), XDG_DATA_HOME=os.path.join(home, "data"),
                   XDG_CACHE_HOME=os.path.join(home, "cache"),
                   # No accessibility bridge: it would add to Goodvibes' memory, not take from it.
                   NO_AT_BRIDGE="1")
        env.pop("WAYLAND_DISPLAY", None)
        self.session = session
        self.log = open(os.path.join(home, "goodvibes.log"), "w")
        self.t_start = now_ns()
        self.proc = subprocess.Popen(["goodvibes"], env=env, stdin=subprocess.DEVNULL, stdout=self.log,
                                     stderr=subprocess.STDOUT)
        self.pid = self.proc.pid

    def ready(self, timeout=30):
        name = MPRIS + ".Goodvibes"
        wait_until(lambda: self.session.pid_of(name) == self.pid, timeout, "Goodvibes on the session bus", 0.05)
        self.player = dbus.Interface(self.session.bus.get_object(name, MPRIS_PATH), MPRIS + ".Player")

    def open_uri(self, url):
        t = now_ns()
        self.player.OpenUri(url, timeout=30)
        return t

    def close(self):
        stop_process(self.proc)
        self.log.close()
