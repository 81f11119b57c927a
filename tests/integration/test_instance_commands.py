#!/usr/bin/python3
"""One program a session, and the command line that acts on it, as a user on a desktop without
global shortcuts binds it to keys: each start is the real program on the test's own session bus,
its effect seen through playerctl and the status item's title, playing the local broadcaster.

With none running, --quit does nothing and a command starts the program, which then carries it
out. A second plain start hands over and ends with status 0, leaving one item that still plays.
Each command then acts on the running program (a table: the slots with their toggle, --play,
--toggle, --skip); a bad argument is one line on standard error and status 2 and changes nothing,
as do bad values sent straight over the bus; --quit ends the program. Two commands started
together make one program, which carries out both.
"""
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "hotkeys"))
from desktop import harness, now_playing, wait_playing  # noqa: E402

import dbus  # noqa: E402

NAME = "org.orvanemenu.OrvaneMenu"
PATH = "/org/orvanemenu/OrvaneMenu"
MPRIS_NAME = "org.mpris.MediaPlayer2.orvanemenu"
MPRIS_PATH = "/org/mpris/MediaPlayer2"
PLAYER = "org.mpris.MediaPlayer2.Player"
ERROR = NAME + ".Error."


class Desktop:
    """The session as the commands meet it: the broadcaster, the watcher, what MPRIS announced."""

    def __init__(self, session):
        self.session = session
        self.streams = session.start_broadcaster().env()
        session.start_watcher()
        self.env, _ = session.program_env(env=self.streams)
        self.titles = []
        self.seeked = []
        # From whichever process holds the name: the one a racing start hands over to included.
        session.bus.add_signal_receiver(self._changed, "PropertiesChanged", harness.PROPERTIES, path=MPRIS_PATH)
        session.bus.add_signal_receiver(lambda position: self.seeked.append(int(position) / 1e6), "Seeked", PLAYER,
                                        path=MPRIS_PATH)

    def _changed(self, interface, changed, invalidated):
        title = harness.plain(changed).get("Metadata", {}).get("xesam:title")
        if title:
            self.titles.append(title)

    def command(self, *args):
        """Runs `orvanemenu ARGS` to its end; returns (status, standard error)."""
        result = subprocess.run([harness.PROGRAM] + list(args), env=self.env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE, text=True, timeout=harness.DEADLINE)
        self.session.pump()
        return result.returncode, result.stderr

    def start(self, *args):
        """The program started with ARGS and left running, as the instance."""
        return self.session.start_program(env=self.streams, args=args)

    def items(self):
        watcher = self.session.bus.get_object(harness.WATCHER, "/StatusNotifierWatcher")
        return harness.plain(watcher.Get(harness.WATCHER, "RegisteredStatusNotifierItems",
                                         dbus_interface=harness.PROPERTIES))

    def owner_pid(self, name):
        return self.session.pid_of(name)

    def quit(self, program):
        assert self.command("--quit") == (0, "")
        self.session.wait_for(lambda: program.proc.poll() is not None, "the program to quit")
        assert program.proc.returncode == 0, (program.proc.returncode, program.log())
        self.session.wait_for(lambda: not self.session.has_owner(NAME), "the name to go")


def label(program):
    # The status title beside the icon; the item's Title is the program's name.
    return program.item("XAyatanaLabel")


def none_running(desktop):
    """--quit starts nothing; a command starts the program, which carries it out once ready."""
    started = time.monotonic()
    assert desktop.command("--quit") == (0, "")
    assert time.monotonic() - started < 10
    assert not desktop.session.has_owner(NAME) and not desktop.session.has_owner(MPRIS_NAME)

    program = desktop.start("--play", "orvane_concert")
    program.wait_registered()
    wait_playing(desktop.session, program, "Concert")
    program.wait_label(harness.FLAG + " Concert")
    assert desktop.owner_pid(NAME) == desktop.owner_pid(MPRIS_NAME) == program.pid
    assert "orvanemenu:" not in program.log(), program.log()
    return program


def second_start(desktop, program):
    """A plain second start while playing hands over: one item, still playing, status 0."""
    code, err = desktop.command()
    assert code == 0, (code, err)
    assert err.count("\n") <= 1 and "already running" in err, err
    assert len(desktop.items()) == 1, desktop.items()
    assert desktop.owner_pid(MPRIS_NAME) == program.pid
    time.sleep(0.5)
    assert now_playing() == ("Concert", "Playing"), now_playing()
    assert len(desktop.items()) == 1, desktop.items()
    assert "already taken" not in program.log(), program.log()


# (arguments, title and status after it). First-launch slots: Pulse, Harbour, Spoken, none, none.
COMMANDS = [
    (["--slot", "1"], ("Pulse", "Playing")),
    (["--slot=1"], ("Pulse", "Paused")),  # the slot of the station that plays toggles it, as Alt+1
    (["--slot", "1"], ("Pulse", "Playing")),
    (["--slot", "2"], ("Harbour", "Playing")),
    (["--toggle"], ("Harbour", "Paused")),
    (["--toggle"], ("Harbour", "Playing")),
    (["--play", "orvane_harbour"], ("Harbour", "Playing")),  # already playing: goes on
    (["--toggle"], ("Harbour", "Paused")),
    (["--play", "orvane_harbour"], ("Harbour", "Playing")),  # paused: resumed
    (["--play", "orvane_radio_lorne_mayfield"], ("Lorne & Mayfield", "Playing")),
    (["--play=orvane_harbour"], ("Harbour", "Playing")),
]

# Refused by the command line itself: status 2, one line naming what was wrong.
BAD_ARGUMENTS = [
    (["--slot", "6"], "6"), (["--slot", "0"], "0"), (["--slot", "x"], "x"), (["--slot", "11"], "11"),
    (["--slot"], "--slot"), (["--slot", "1", "2"], "2"), (["--play", "no_such_station"], "no_such_station"),
    (["--play", ""], "''"), (["--play"], "--play"), (["--skip", "10"], "10"), (["--skip", "-30"], "-30"),
    (["--skip"], "--skip"), (["--toggle", "now"], "now"), (["--quit=1"], "--quit=1"), (["--slots", "1"], "--slots"),
]


def commands_act_on_the_running_program(desktop, program):
    for args, expected in COMMANDS:
        code, err = desktop.command(*args)
        assert (code, err) == (0, ""), (args, code, err)
        wait_playing(desktop.session, program, *expected)
        assert label(program) == harness.FLAG + " " + expected[0], (args, label(program))

    # Skips of 15 s back and forth, as the media keys make them, once the stream can rewind.
    mpris = desktop.session.bus.get_object(MPRIS_NAME, MPRIS_PATH)
    get = lambda name: harness.plain(mpris.Get(PLAYER, name, dbus_interface=harness.PROPERTIES))  # noqa: E731
    desktop.session.wait_for(lambda: get("CanSeek") and get("Position") > 20e6, "a window to skip in",
                             program=program)
    for args, step in ((["--skip", "-15"], -15), (["--skip", "+15"], 15), (["--skip=-15"], -15)):
        before, seen = get("Position") / 1e6, len(desktop.seeked)
        assert desktop.command(*args) == (0, ""), args
        desktop.session.wait_for(lambda: len(desktop.seeked) > seen, "Seeked after %s" % args, program=program)
        landed = desktop.seeked[-1]
        assert before + step - 0.1 <= landed <= before + step + 6.0, (args, before, landed)
    assert now_playing() == ("Harbour", "Playing"), now_playing()

    # An empty slot: nothing to start, and the user is told so (status 1).
    code, err = desktop.command("--slot", "4")
    assert code == 1 and err.count("\n") == 1 and "slot 4 holds no station" in err, (code, err)


def bad_arguments_change_nothing(desktop, program):
    state = (now_playing(), label(program), len(desktop.seeked), len(desktop.titles))
    for args, named in BAD_ARGUMENTS:
        code, err = desktop.command(*args)
        assert code == 2, (args, code, err)
        assert err.count("\n") == 1 and err.startswith("orvanemenu: ") and named in err, (args, err)

    # The bus is outside input: any peer may call, and bad values get an error and do nothing.
    commands = dbus.Interface(desktop.session.bus.get_object(NAME, PATH), NAME)
    calls = [
        ("PressSlot", (dbus.UInt32(0),), "UnknownSlot"), ("PressSlot", (dbus.UInt32(6),), "UnknownSlot"),
        ("PressSlot", (dbus.UInt32(2**32 - 1),), "UnknownSlot"), ("PressSlot", (dbus.UInt32(4),), "EmptySlot"),
        ("Play", ("no_such_station",), "UnknownStation"), ("Play", ("x" * 100000,), "UnknownStation"),
        ("Skip", (dbus.Int32(-2**31),), "InvalidSkip"), ("Skip", (dbus.Int32(0),), "InvalidSkip"),
        # Ill-typed: refused by GDBus against the interface before the program sees them.
        ("PressSlot", ("1",), "org.freedesktop.DBus.Error.InvalidArgs", "s"),
        ("Skip", (dbus.Int64(15),), "org.freedesktop.DBus.Error.InvalidArgs", "x"),
        ("Play", (), "org.freedesktop.DBus.Error.InvalidArgs", ""),
    ]
    for method, args, error, *signature in calls:
        try:
            commands.get_dbus_method(method)(*args, signature=signature[0] if signature else None)
            raise AssertionError("%s%r answered success" % (method, args))
        except dbus.DBusException as refused:
            name = refused.get_dbus_name()
            assert name == (error if "." in error else ERROR + error), (method, args, name)
    time.sleep(0.5)
    desktop.session.pump()
    assert (now_playing(), label(program), len(desktop.seeked), len(desktop.titles)) == state
    assert program.proc.poll() is None


def racing_starts(desktop):
    """Two commands started together with none running: one becomes the program, the other hands
    over to it, and both take effect."""
    for round_ in range(3):
        titles = len(desktop.titles)
        first = desktop.start("--play", "orvane_pulse")
        second = desktop.start("--play", "orvane_concert")
        desktop.session.wait_for(lambda: first.proc.poll() is not None or second.proc.poll() is not None,
                                 "one of the two to hand over")
        ended, running = (first, second) if first.proc.poll() is not None else (second, first)
        assert ended.proc.returncode == 0, (round_, ended.proc.returncode, ended.log())
        running.wait_registered()
        desktop.session.wait_for(lambda: {"Pulse", "Concert"} <= set(desktop.titles[titles:]), "both stations",
                                 program=running)
        assert now_playing()[1] == "Playing", now_playing()
        assert len(desktop.items()) == 1 and running.proc.poll() is None, desktop.items()
        assert desktop.owner_pid(NAME) == desktop.owner_pid(MPRIS_NAME) == running.pid
        desktop.quit(running)


def test(session):
    desktop = Desktop(session)
    program = none_running(desktop)
    second_start(desktop, program)
    commands_act_on_the_running_program(desktop, program)
    bad_arguments_change_nothing(desktop, program)
    desktop.quit(program)
    racing_starts(desktop)


if __name__ == "__main__":
    harness.run(test)
