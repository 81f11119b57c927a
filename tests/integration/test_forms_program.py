#!/usr/bin/python3
"""The real program's MPRIS position and seeking on streams other packagers make, read and driven
with playerctl as a panel widget does (the engine's own checks of every form are in
gst_forms_test.cpp).

A packager that has just (re)started (FFmpeg's live list, 2 s segments, growing from 3 to 12):
the program offers seeking as soon as there is anything to seek in, `playerctl position 15-`
goes back as far as the window holds, and the Position follows each landing and the clock. A
plain live playlist of 3 segments has nowhere to go on the older demuxer: no seeking is offered,
and the audio plays on. The stream behind redirects with gzip-encoded playlists seeks the same way.
"""
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "tray"))
import harness  # noqa: E402
from test_mpris_program import BUS_NAME, Player, playerctl  # noqa: E402

FORMS = os.path.join(harness.SOURCE, "tests", "fixtures", "forms", "forms.py")
# Making a form's media the first time takes a while on a loaded machine.
MEDIA_DEADLINE = 240


def start_forms(session, name, *options):
    """The form's server, stopped with the session; its base URL for the program."""
    ready = os.path.join(session.tmp, name + ".ready")
    argv = ["/usr/bin/python3", FORMS, "--cache", os.path.join(harness.BUILD, "test-media", "forms"),
            "--log", os.path.join(session.tmp, name + ".log"), "--ready-file", ready, "--exit-with-parent"]
    proc = session.spawn(argv + list(options), log=os.path.join(session.tmp, name + ".out"))
    session.wait_for(lambda: os.path.exists(ready) or proc.poll() is not None, name + "'s server",
                     timeout=MEDIA_DEADLINE)
    assert proc.poll() is None, open(os.path.join(session.tmp, name + ".out")).read()
    port = int(open(ready).read().split()[0])
    return {"ORVANEMENU_STREAM_BASE_URL": "http://127.0.0.1:%d/hls/" % port,
            "ORVANEMENU_REWIND_HOST_MARKER": "localhost"}


def play(session, env):
    program = session.start_program(env=env)
    program.wait_registered()
    session.wait_for(lambda: session.has_owner(BUS_NAME), "the MPRIS name", program=program)
    player = Player(session, program)
    _, root = program.layout()
    program.click(root.child("Pulse"))
    player.wait_status("Playing")
    player.wait("the position to move", lambda: player.get("Position") > 0)
    return program, player


def follows_clock(player):
    p1, t1 = player.get("Position") / 1e6, time.monotonic()
    time.sleep(1.0)
    p2, t2 = player.get("Position") / 1e6, time.monotonic()
    assert abs((p2 - p1) - (t2 - t1)) < 0.2, (p1, p2, t2 - t1)


def seeks_within_window(player, what):
    player.wait("seeking offered on " + what, lambda: player.get("CanSeek") is True)
    # A player starts a short window at its first segment: some of it played first, there is
    # somewhere to go back to.
    player.wait("8 s played", lambda: player.get("Position") > 8e6)
    before, landed = player.seek_with("position", "15-")
    # Back by the step, or to the start of the window when it holds less behind the position.
    assert before - 15.1 <= landed < before - 1.0, (what, before, landed)
    player.wait("the position to reach %.1f s" % landed, lambda: abs(player.get("Position") / 1e6 - landed) < 1.0)
    follows_clock(player)
    before, landed = player.seek_with("position", "15+")
    # Forward by the step, or to the live end of the window.
    assert before < landed <= before + 15.1, (what, before, landed)
    follows_clock(player)


def quit(session, program):
    proxy = session.bus.get_object(BUS_NAME, "/org/mpris/MediaPlayer2")
    proxy.Quit(dbus_interface="org.mpris.MediaPlayer2")
    session.wait_for(lambda: program.proc.poll() is not None, "the program to quit")
    assert program.proc.returncode == 0, (program.proc.returncode, program.log())


def test(session):
    session.start_watcher()

    # Seeking is offered while the window is still short, and a skip back goes as far as it holds.
    program, player = play(session, start_forms(session, "filling", "--filling", "--window", "12"))
    seeks_within_window(player, "a window still filling")
    quit(session, program)

    # Behind redirects, with playlists gzip-encoded as asked: the same.
    program, player = play(session, start_forms(session, "moved", "--redirect", "--gzip", "asked", "--window", "20"))
    seeks_within_window(player, "a stream behind redirects")
    quit(session, program)

    # A plain live playlist of 3 segments: the older demuxer reports nothing to seek in, so no seek
    # is offered or taken; hlsdemux2 a few seconds, which a skip may use. Either way the answer to
    # playerctl agrees with CanSeek, and the audio plays on.
    program, player = play(session, start_forms(session, "short", "--window", "3"))
    time.sleep(3)
    offered = player.get("CanSeek")
    if os.environ.get("ORVANEMENU_PLAYBIN", "playbin") == "playbin":
        assert offered is False
    code, _ = playerctl("position", "15-")
    assert (code == 0) == offered, (code, offered)
    time.sleep(1)
    follows_clock(player)
    assert playerctl("status") == (0, "Playing")
    quit(session, program)


if __name__ == "__main__":
    harness.run(test)
