"""What the hot-key tests of the whole program share: the keyboard of an X server driven by the
real xdotool, another program that holds a shortcut, and the program's MPRIS view of what plays
(via the real playerctl), on top of the tray tests' harness."""
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tray"))
import harness  # noqa: E402

MPRIS_NAME = "org.mpris.MediaPlayer2.orvanemenu"


def start_broadcaster(session):
    """The local demo broadcaster; returns the settings that point the program at it."""
    return session.start_broadcaster().env()


def playerctl(*args):
    result = subprocess.run(["playerctl", "-p", "orvanemenu"] + list(args), capture_output=True, text=True,
                            timeout=harness.DEADLINE)
    return result.stdout.strip() if result.returncode == 0 else None


def now_playing():
    """(title, status) as a desktop widget shows them; title None before any station."""
    return playerctl("metadata", "xesam:title"), playerctl("status")


class Keyboard:
    def __init__(self, session, display):
        self.session = session
        self.display = display
        self.env = dict(os.environ, DISPLAY=display)
        self._hold_key = None

    def press(self, *shortcuts):
        subprocess.run(["xdotool", "key", "--delay", "60"] + list(shortcuts), env=self.env, check=True,
                       timeout=harness.DEADLINE)

    def hold_key_tool(self):
        if self._hold_key is None:
            self._hold_key = os.path.join(self.session.tmp, "hold_key")
            subprocess.run(["cc", "-o", self._hold_key, os.path.join(HERE, "hold_key.c"), "-lxcb", "-lxcb-keysyms"],
                           check=True, timeout=120)
        return self._hold_key

    def hold(self, digit):
        """Another program takes Alt+digit and keeps it until the session ends."""
        out = os.path.join(self.session.tmp, "hold_key-%s.out" % digit)
        self.session.spawn([self.hold_key_tool(), str(digit)], env=self.env, log=out)
        self.session.wait_for(lambda: "held" in open(out).read(), "the other program to hold Alt+%s" % digit)


def wait_playing(session, program, title, status="Playing"):
    session.wait_for(lambda: now_playing() == (title, status), "%s %s" % (title, status), program=program)
