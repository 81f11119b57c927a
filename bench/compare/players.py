"""The players under comparison, each started and driven the way its users drive it.

OrvaneMenu: through its status menu over dbusmenu (as a panel does), its hot keys (xdotool under
Xvfb) and MPRIS2 (playerctl).
VLC: cvlc on the playlist URL, run as nobody (it refuses root), skips over its rc interface.
Bare playbin3: gst-launch-1.0 from process start; bench_playbin3_reference where it must seek.
mpv: its JSON IPC socket (loadfile, seek).
Goodvibes: under Xvfb, told what to play over MPRIS2 (OpenUri), its media-key grab (xdotool) and
playerctl.
Every one plays into the benchmark's own PulseAudio (PULSE_SERVER in the environment), each
through its default audio output there; what is heard is read from that sink's monitor (pulse.py).
"""
import json
import os
import pwd
import signal
import socket
import subprocess
import threading
import time

import dbus

from measure import now_ns, stop_process, wait_until

MENU = "com.canonical.dbusmenu"
MPRIS = "org.mpris.MediaPlayer2"
MPRIS_PATH = "/org/mpris/MediaPlayer2"
# The growth run's sink (bench/compare/benchsink.cpp): it logs the first buffer after each start.
SINK = "orvanebenchsink"
PLAYERCTL_NAMES = {"orvane": "orvanemenu", "goodvibes": "Goodvibes"}


class Orvane:
    """The program, started through the tray tests' harness (session bus, watcher, Xvfb)."""

    def __init__(self, session, program, display, broadcaster, name, hotkeys=(), sink=""):
        env = {
            "ORVANEMENU_STREAM_BASE_URL": broadcaster.base + "/hls/",
            "ORVANEMENU_REWIND_HOST_MARKER": "localhost",
            # Empty: the program's own choice, autoaudiosink, as its users get it.
            "ORVANEMENU_AUDIO_SINK": sink,
            "ORVANEMENU_UPDATE_FEED_URL": "",
        }
        if hotkeys:
            # The slots Alt+1 … play, written before the start as the program keeps them.
            folder = os.path.join(session.tmp, name + "-config", "orvanemenu")
            os.makedirs(folder, exist_ok=True)
            with open(os.path.join(folder, "defaults.json"), "w") as f:
                json.dump({"hotkeyChannels": list(hotkeys)}, f)
        self.session = session
        self.t_start = now_ns()
        self.wall_start = time.time()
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

    def open_menu(self):
        """What a panel sends when the user opens the status menu, before it shows it."""
        self.menu.AboutToShow(dbus.Int32(0), timeout=30)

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

    def pause(self):
        self.player.Pause(timeout=30)

    def close(self):
        self.session.stop(self.program.proc)


def playerctl(player, command):
    """Runs `playerctl -p <player> <command>` as a media key does; returns when it was started."""
    t = now_ns()
    subprocess.run(["playerctl", "-p", PLAYERCTL_NAMES[player], command], stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=30)
    return t


def xdotool_key(display, key):
    """Presses `key` on the X server, as a keyboard does; returns when xdotool was started."""
    t = now_ns()
    subprocess.run(["xdotool", "key", key], env=dict(os.environ, DISPLAY=display), stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=30, check=True)
    return t


# The AAC decoder the program chooses (it ranks faad first), for a reference built like it.
AS_THE_PROGRAM = {"GST_PLUGIN_FEATURE_RANK": "faad:MAX"}


class GstLaunch:
    """gst-launch-1.0 playbin3 on a URL, to its default audio sink; `env` adds to the environment."""

    def __init__(self, url, env=None):
        full_env = dict(os.environ, **(env or {}))
        self.t_start = now_ns()
        self.wall_start = time.time()
        self.proc = subprocess.Popen(["gst-launch-1.0", "playbin3", "uri=" + url],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=full_env)
        self.pid = self.proc.pid

    def close(self):
        stop_process(self.proc, signal.SIGINT)


class Mpv:
    """mpv with no video and its PulseAudio output, driven over its IPC socket."""

    def __init__(self, tmp, name, url=None):
        self.socket_path = os.path.join(tmp, name + ".sock")
        if os.path.exists(self.socket_path):
            os.unlink(self.socket_path)
        argv = ["mpv", "--no-config", "--no-video", "--ao=pulse", "--input-ipc-server=" + self.socket_path]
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
    (the keyfile GSettings back end), its default output and its media-key grab on. With `play`,
    it starts playing that URL, as it does with the station it played last."""

    def __init__(self, session, tmp, display, name, play=None):
        home = os.path.join(tmp, name)
        settings = os.path.join(home, "config", "glib-2.0", "settings")
        os.makedirs(settings, exist_ok=True)
        with open(os.path.join(settings, "keyfile"), "w") as f:
            f.write("[io/gitlab/Goodvibes/Feat/Hotkeys]\nenabled=true\n")
            if play:
                f.write("[io/gitlab/Goodvibes/Core]\nautoplay=true\nstation-uri='%s'\n" % play)
        # Its own station list in place of the built-in one, whose stations are on the internet.
        data = os.path.join(home, "data", "goodvibes")
        os.makedirs(data, exist_ok=True)
        with open(os.path.join(data, "stations.xml"), "w") as f:
            f.write("<Stations>%s</Stations>\n" % (
                "<Station><name>Benchmark</name><uri>%s</uri></Station>" % play if play else ""))
        env = dict(os.environ, DISPLAY=display, GSETTINGS_BACKEND="keyfile",
                   XDG_CONFIG_HOME=os.path.join(home, "config"), XDG_DATA_HOME=os.path.join(home, "data"),
                   XDG_CACHE_HOME=os.path.join(home, "cache"),
                   # No accessibility bridge: it would add to Goodvibes' memory, not take from it.
                   NO_AT_BRIDGE="1")
        env.pop("WAYLAND_DISPLAY", None)
        self.session = session
        self.log = open(os.path.join(home, "goodvibes.log"), "w")
        self.t_start = now_ns()
        self.wall_start = time.time()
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


class Vlc:
    """cvlc on a URL, as nobody (VLC refuses to run as root) with a home it may write, no video, its
    PulseAudio output and its rc interface on a local socket for the skips."""

    def __init__(self, tmp, name, url):
        home = os.path.join(tmp, name)
        os.makedirs(home, exist_ok=True)
        os.chmod(home, 0o777)
        self.socket_path = os.path.join(home, "rc.sock")
        nobody = pwd.getpwnam("nobody")
        env = {"HOME": home, "PATH": os.environ.get("PATH", "/usr/bin:/bin"), "PULSE_SERVER": os.environ["PULSE_SERVER"],
               "XDG_RUNTIME_DIR": home, "LANG": "C.UTF-8"}
        self.log = open(os.path.join(home, "vlc.log"), "w")
        self.t_start = now_ns()
        self.wall_start = time.time()
        # Its D-Bus control is left out: the session bus is root's, which nobody may not join.
        self.proc = subprocess.Popen(
            ["setpriv", "--reuid=%d" % nobody.pw_uid, "--regid=nogroup", "--clear-groups", "--",
             "cvlc", "--no-video", "--no-dbus", "--aout=pulse", "-I", "oldrc", "--rc-unix=" + self.socket_path,
             "--rc-fake-tty", url], env=env, stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT)
        # setpriv execs VLC: the pid is VLC's.
        self.pid = self.proc.pid
        self.sock = None

    def _connect(self):
        if self.sock is None:
            sock = socket.socket(socket.AF_UNIX)
            wait_until(lambda: os.path.exists(self.socket_path) or self.proc.poll() is not None, 30,
                       "VLC's rc socket", 0.01)
            sock.connect(self.socket_path)
            sock.settimeout(5)
            self.sock = sock
            self.stream = sock.makefile("rb")
        return self.sock

    def ask(self, command):
        """Sends an rc command and returns its answer's first line that is not a status change."""
        sock = self._connect()
        t = now_ns()
        sock.sendall((command + "\n").encode())
        while True:
            line = self.stream.readline().decode(errors="replace").strip()
            if line and not line.startswith("status change") and not line.startswith(">"):
                return t, line

    def time(self):
        """Seconds since the stream's beginning, as VLC counts them (get_time)."""
        while True:
            _, line = self.ask("get_time")
            if line.lstrip("-").isdigit():
                return int(line)

    def seek_by(self, seconds):
        """What a user's skip is in VLC: seek to the time now plus `seconds`; returns when sent."""
        target = self.time() + seconds
        t, _ = self.ask("seek %d" % target)
        return t

    def close(self):
        if self.sock is not None:
            self.sock.close()
        stop_process(self.proc)
        self.log.close()


class Playbin3Seeker:
    """Bare playbin3 on a URL, heard through the default audio sink, seeking on request
    (bench_playbin3_reference seek): the engine's own flushing seek, for the skips' reference."""

    def __init__(self, tool, url):
        self.t_start = now_ns()
        self.proc = subprocess.Popen([tool, "seek", url], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True, bufsize=1)
        self.pid = self.proc.pid

    def seek_by(self, seconds):
        """Returns (time sent, seconds the target lies from the position then, or None if refused)."""
        t = now_ns()
        self.proc.stdin.write("%g\n" % seconds)
        self.proc.stdin.flush()
        answer = self.proc.stdout.readline().split()
        if len(answer) != 4 or answer[3] != "1":
            return t, None
        return t, (int(answer[2]) - int(answer[1])) / 1e9

    def close(self):
        self.proc.stdin.close()
        stop_process(self.proc)
