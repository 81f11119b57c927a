#!/usr/bin/python3
"""Volume and middle click on the real program playing the local demo broadcaster.

The audio goes through the configured sink into a file, in real time, so the test hears what
the pipeline plays. Scrolling over the status item (StatusNotifierItem Scroll) and MPRIS Volume
change one volume: 5 % a wheel notch, vertical only, clamped to 0–1, announced, kept in the
defaults file and read back after a restart; at 0 the pipeline plays silence, above it sound.
A middle click (SecondaryActivate) pauses and resumes the current station, and does nothing
before one is chosen.
"""
import array
import json
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "tray"))
sys.path.insert(0, HERE)
import harness  # noqa: E402
from harness import FLAG  # noqa: E402

import dbus  # noqa: E402

MPRIS = "org.mpris.MediaPlayer2.orvanemenu"
MPRIS_PATH = "/org/mpris/MediaPlayer2"
PLAYER = "org.mpris.MediaPlayer2.Player"
RATE = 24000  # the broadcaster's sample rate, kept by the sink; 16-bit mono
WINDOW = RATE * 2  # a second of audio, in bytes


class Heard:
    """The audio file the program's sink writes."""

    def __init__(self, path):
        self.path = path

    def size(self):
        return os.path.getsize(self.path) if os.path.exists(self.path) else 0

    def peak_since(self, offset):
        """The loudest sample written after `offset`, or None when less than a second has come."""
        size = self.size()
        if size - offset < WINDOW:
            return None
        with open(self.path, "rb") as f:
            f.seek(offset - offset % 2)
            samples = array.array("h", f.read(size - offset - (size - offset) % 2))
        return max(abs(s) for s in samples)


def test(session):
    broadcaster = session.start_broadcaster()
    session.start_watcher()
    heard = Heard(os.path.join(session.tmp, "heard.raw"))
    env = {
        "ORVANEMENU_STREAM_BASE_URL": "http://127.0.0.1:%d/hls/" % broadcaster.port,
        "ORVANEMENU_REWIND_HOST_MARKER": "localhost",
        # No dither: silence stays exactly zero.
        "ORVANEMENU_AUDIO_SINK": "audioconvert dithering=none ! audio/x-raw,format=S16LE,channels=1 ! "
                                 "filesink sync=true location=" + heard.path,
    }
    config = os.path.join(session.tmp, "program-config", "orvanemenu")
    os.makedirs(config)
    with open(os.path.join(config, "defaults.json"), "w") as f:
        json.dump({"volume": 7}, f)
    program = session.start_program(env=env)
    program.wait_registered()
    item = dbus.Interface(session.bus.get_object(program.service, program.item_path), harness.ITEM)
    mpris = session.bus.get_object(MPRIS, MPRIS_PATH)
    # Heard from the MPRIS name, as a media widget hears them: the status item may speak on
    # another connection of the program.
    changes = []
    session.bus.add_signal_receiver(lambda interface, changed, invalidated: changes.append(harness.plain(changed)),
                                    "PropertiesChanged", harness.PROPERTIES, bus_name=MPRIS, path=MPRIS_PATH)

    def volume():
        return float(mpris.Get(PLAYER, "Volume", dbus_interface=harness.PROPERTIES))

    def set_volume(value):
        mpris.Set(PLAYER, "Volume", dbus.Double(value), dbus_interface=harness.PROPERTIES)

    def status():
        return str(mpris.Get(PLAYER, "PlaybackStatus", dbus_interface=harness.PROPERTIES))

    def stored():
        return program.defaults().get("volume")

    def announced():
        return [changed["Volume"] for changed in changes if "Volume" in changed]

    # A stored volume outside 0–1 reads as full volume.
    assert volume() == 1.0

    # A middle click before any station does nothing.
    item.SecondaryActivate(0, 0)
    time.sleep(1)
    assert status() == "Stopped" and program.item("XAyatanaLabel") == FLAG

    _, root = program.layout()
    program.click(root.child("Harbour"))
    session.wait_for(lambda: status() == "Playing", "Harbour playing", program=program)
    start = heard.size()
    session.wait_for(lambda: (heard.peak_since(start) or 0) > 1000, "Harbour heard at full volume", program=program)

    # Twenty notches down, in one turn of a wheel that reports several at once: silence.
    item.Scroll(-20 * 120, "vertical")
    session.wait_for(lambda: volume() == 0.0, "the volume at 0", program=program)
    session.wait_for(lambda: 0.0 in announced(), "the volume change announced", program=program)
    session.wait_for(lambda: stored() == 0.0, "the volume stored", program=program)
    # What comes after the change is silent, and keeps coming.
    session.wait_for(lambda: heard.peak_since(heard.size() - WINDOW) == 0, "silence", program=program)
    quiet = heard.size()
    session.wait_for(lambda: heard.peak_since(quiet) is not None, "audio after the change", program=program)
    assert heard.peak_since(quiet) == 0

    # Horizontal scrolling changes nothing; any part of a notch is one notch.
    item.Scroll(120, "horizontal")
    item.Scroll(1, "vertical")
    session.wait_for(lambda: volume() == 0.05, "one notch up", program=program)
    item.Scroll(121, "vertical")
    session.wait_for(lambda: volume() == 0.15, "two notches up", program=program)

    # MPRIS sets the same volume, clamped, and the pipeline plays it.
    set_volume(0.5)
    session.wait_for(lambda: volume() == 0.5 and stored() == 0.5, "the volume at 0.5", program=program)
    louder = heard.size()
    session.wait_for(lambda: (heard.peak_since(louder) or 0) > 50, "sound again", program=program)
    set_volume(1.7)
    session.wait_for(lambda: volume() == 1.0, "the volume clamped to 1", program=program)
    set_volume(-3)
    session.wait_for(lambda: volume() == 0.0, "the volume clamped to 0", program=program)
    set_volume(0.6)
    session.wait_for(lambda: stored() == 0.6, "0.6 stored", program=program)
    assert announced()[-4:] == [0.5, 1.0, 0.0, 0.6], announced()

    # A middle click pauses the current station, and another resumes it, as the menu does.
    item.SecondaryActivate(0, 0)
    session.wait_for(lambda: status() == "Paused", "paused by a middle click", program=program)
    item.SecondaryActivate(0, 0)
    session.wait_for(lambda: status() == "Playing", "resumed by a middle click", program=program)
    assert program.item("XAyatanaLabel") == FLAG + " Harbour"

    # The volume survives a restart.
    session.stop(program.proc)
    program = session.start_program(env=env)
    program.wait_registered()
    mpris = session.bus.get_object(MPRIS, MPRIS_PATH)
    assert volume() == 0.6


if __name__ == "__main__":
    harness.run(test)
