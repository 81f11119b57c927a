#!/usr/bin/python3
"""The real program's MPRIS2 player, driven by playerctl as media keys and panel widgets drive
it, playing the local demo broadcaster.

Before a station is chosen it is stopped and cannot play. A station chosen from the status menu
shows as the title with "Orvane Radio" as artist; pausing and resuming show in the status; the
toggle covers its four cases (nothing chosen, chosen but still resolving, playing, paused);
skipping back and forth moves the position by 15 s and emits Seeked; playerctl --follow sees
every change; Quit ends the program.
"""
import json
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "tray"))
import harness  # noqa: E402

import dbus  # noqa: E402

BUS_NAME = "org.mpris.MediaPlayer2.orvanemenu"
PATH = "/org/mpris/MediaPlayer2"
PLAYER = "org.mpris.MediaPlayer2.Player"


def playerctl(*args):
    result = subprocess.run(["playerctl", "-p", "orvanemenu"] + list(args), capture_output=True, text=True,
                            timeout=harness.DEADLINE)
    return result.returncode, result.stdout.strip()


class Broadcaster(harness.Broadcaster):
    def requests(self, path):
        with open(self.log, encoding="utf-8") as f:
            entries = [json.loads(line) for line in f if line.strip()]
        return [e for e in entries if e.get("path") == path]


class Player:
    """The program's MPRIS object as a desktop client sees it, with the Seeked signals it sent."""

    def __init__(self, session, program):
        self.session = session
        self.program = program
        self.seeked = []
        session.bus.add_signal_receiver(lambda position: self.seeked.append(int(position)), "Seeked", PLAYER,
                                        BUS_NAME, PATH)

    def get(self, name):
        proxy = self.session.bus.get_object(BUS_NAME, PATH)
        return harness.plain(proxy.Get(PLAYER, name, dbus_interface=harness.PROPERTIES))

    def call(self, method, *args):
        proxy = self.session.bus.get_object(BUS_NAME, PATH)
        return proxy.get_dbus_method(method, PLAYER)(*args)

    def wait(self, what, condition):
        return self.session.wait_for(condition, what, program=self.program)

    def wait_status(self, status):
        self.wait("status " + status, lambda: playerctl("status") == (0, status))

    def seek_with(self, *command):
        """Runs a playerctl command that seeks; returns (position before, Seeked position) in s."""
        before_count = len(self.seeked)
        before = self.get("Position") / 1e6
        code, out = playerctl(*command)
        assert code == 0, (command, out)
        self.wait("Seeked after %s" % " ".join(command), lambda: len(self.seeked) > before_count)
        assert len(self.seeked) == before_count + 1, self.seeked
        return before, self.seeked[-1] / 1e6


def follow(session, *args):
    log = os.path.join(session.tmp, "follow-%d.log" % len(session.procs))
    session.spawn(["playerctl", "-p", "orvanemenu", "--follow"] + list(args), log=log)
    return lambda: open(log, encoding="utf-8").read().splitlines()


def test(session):
    broadcaster = Broadcaster(session)
    session.start_watcher()
    # Master playlists hang: the first station stays current without a media player for now.
    broadcaster.control("mode=hang&match=/hls/")
    program = session.start_program(env={"ORVANEMENU_STREAM_BASE_URL": "http://127.0.0.1:%s/hls/" % broadcaster.port,
                                         "ORVANEMENU_REWIND_HOST_MARKER": "localhost"})
    program.wait_registered()
    session.wait_for(lambda: session.has_owner(BUS_NAME), "the MPRIS name", program=program)
    player = Player(session, program)
    statuses = follow(session, "status")
    titles = follow(session, "metadata", "--format", "{{title}}|{{artist}}")

    # Nothing chosen: stopped, cannot play; play fails and toggling does nothing.
    assert playerctl("status") == (0, "Stopped")
    assert player.get("CanPlay") is False
    code, _ = playerctl("play")
    assert code != 0, "play before any station succeeded"
    try:
        player.call("Play")
        raise AssertionError("Play before any station answered success")
    except dbus.DBusException as error:
        assert error.get_dbus_name() == BUS_NAME + ".Error.NoStation", error.get_dbus_name()
        assert error.get_dbus_message() == "No station has been chosen yet"
    player.call("PlayPause")  # toggle case 4: succeeds, does nothing
    time.sleep(0.5)
    assert playerctl("status") == (0, "Stopped")
    assert player.get("Metadata") == {}
    assert program.item("XAyatanaLabel") == harness.FLAG

    # A station from the menu: its name and the broadcaster as Now Playing, status Playing.
    _, root = program.layout()
    program.click(root.child("Pulse"))
    player.wait("Pulse's metadata", lambda: playerctl("metadata", "title") == (0, "Pulse"))
    assert playerctl("metadata", "artist") == (0, "Orvane Radio")
    assert player.get("Metadata")["mpris:trackid"] == "/org/orvanemenu/station/Pulse"
    assert "mpris:length" not in player.get("Metadata")
    player.wait_status("Playing")
    assert player.get("CanPlay") is True

    # Toggle case 3: a station but no media player yet (its playlist still hangs): it starts again.
    code, _ = playerctl("play-pause")
    assert code == 0
    time.sleep(0.5)
    assert playerctl("status") == (0, "Playing")
    broadcaster.control("mode=normal")
    hung = lambda: [e for e in broadcaster.requests("/hls/orvane_pulse.m3u8") if e.get("status") == "hung"]
    player.wait("two requests for Pulse's playlist", lambda: len(hung()) >= 2)
    time.sleep(1)
    assert len(hung()) == 2, hung()

    # A second station, resolved to its rewindable stream.
    _, root = program.layout()
    program.click(root.child("Harbour"))
    player.wait("Harbour's metadata", lambda: playerctl("metadata", "title") == (0, "Harbour"))
    player.wait("a seekable stream", lambda: player.get("CanSeek") is True)
    player.wait("the position to move", lambda: player.get("Position") > 0)
    first = player.get("Position")
    player.wait("the position to move on", lambda: player.get("Position") > first)

    # Toggle cases 1 and 2: playing pauses, paused resumes; the menu's pause and resume show too.
    assert playerctl("play-pause")[0] == 0
    player.wait_status("Paused")
    assert playerctl("play-pause")[0] == 0
    player.wait_status("Playing")
    _, root = program.layout()
    program.click(root.child("Harbour"))
    player.wait_status("Paused")
    program.click(root.child("Harbour"))
    player.wait_status("Playing")
    # Skips: 15 s back twice, then next and previous; each one emits Seeked where it landed.
    for command, step in ((("position", "15-"), -15), (("position", "15-"), -15), (("next",), 15),
                          (("previous",), -15)):
        before, landed = player.seek_with(*command)
        # The position read just before the command, plus what played until the player acted
        # (generous: playerctl may start slowly on a loaded machine, but far less than a step).
        assert before + step - 0.1 <= landed <= before + step + 6.0, (command, before, landed)
        player.wait("the position to reach %.1f s" % landed,
                    lambda: landed - 0.1 <= player.get("Position") / 1e6 <= landed + 6.0)

    # Pause, and play, which starts the current station afresh.
    assert playerctl("pause")[0] == 0
    player.wait_status("Paused")
    assert playerctl("play")[0] == 0
    player.wait_status("Playing")

    # playerctl --follow saw every change, in order.
    session.wait_for(lambda: statuses()[-1:] == ["Playing"], "--follow status", program=program)
    seen = [s for i, s in enumerate(statuses()) if i == 0 or s != statuses()[i - 1]]
    assert seen == ["Stopped", "Playing", "Paused", "Playing", "Paused", "Playing", "Paused", "Playing"], statuses()
    assert "Pulse|Orvane Radio" in titles() and titles()[-1] == "Harbour|Orvane Radio", titles()

    # Quit from the desktop ends the program normally.
    proxy = session.bus.get_object(BUS_NAME, PATH)
    proxy.Quit(dbus_interface="org.mpris.MediaPlayer2")
    session.wait_for(lambda: program.proc.poll() is not None, "the program to quit")
    assert program.proc.returncode == 0, (program.proc.returncode, program.log())


if __name__ == "__main__":
    harness.run(test)
