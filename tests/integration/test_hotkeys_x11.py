#!/usr/bin/python3
"""Alt+1 … Alt+5 in the real program on an X server, pressed with the real xdotool, seen through
MPRIS with playerctl while the program plays the local broadcaster.

With the first-launch slots (Pulse, Harbour, Spoken, none, none): Alt+1 starts Pulse and pauses
it, Alt+2 switches to Harbour, Alt+5 (an empty slot) does nothing, Num Lock makes no difference,
Alt+6 and Ctrl+1 do nothing, and a station assigned to slot 5 from the status menu plays from
Alt+5 at once. On a second server where another program already holds Alt+3, the program says so
in one line and the other four shortcuts work.

Checks that a key does nothing end with a fence: a shortcut whose effect is known. The program
handles presses in order, so once the fence shows, the earlier presses have had their effect.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "hotkeys"))
import desktop  # noqa: E402
from desktop import harness, now_playing, wait_playing  # noqa: E402

TAKEN_LINE = ("orvanemenu: Alt+3 is already taken by another program; that shortcut will not work (a key bound to "
              "'orvanemenu --slot 3' in the desktop does the same)")


def start(session, streams, keyboard, name):
    program = session.start_program(display=keyboard.display, env=streams, name=name)
    program.wait_registered()
    # The shortcuts are registered before the first menu is built.
    program.wait_layout(lambda root: any(c.label == "Keyboard Shortcuts" for c in root.children), "the menu")
    session.wait_for(lambda: session.has_owner(desktop.MPRIS_NAME), "the MPRIS name", program=program)
    return program


def shortcuts_act_on_their_slots(session, streams):
    keyboard = desktop.Keyboard(session, session.start_xvfb())
    program = start(session, streams, keyboard, "first")
    assert now_playing()[0] is None, now_playing()
    # The first key plays on an engine and an HTTP client that are not even loaded yet.
    maps = program.maps()
    assert "libgstreamer-1.0" not in maps and "libsoup-3.0" not in maps, "loaded before anything asked for it"

    keyboard.press("alt+1")
    wait_playing(session, program, "Pulse")
    keyboard.press("alt+1")
    wait_playing(session, program, "Pulse", "Paused")
    keyboard.press("alt+2")
    wait_playing(session, program, "Harbour")

    # An empty slot: nothing changes (fence: Alt+2 pauses Harbour).
    keyboard.press("alt+5", "alt+2")
    wait_playing(session, program, "Harbour", "Paused")

    # Num Lock on: the shortcuts still work.
    keyboard.press("Num_Lock")
    keyboard.press("alt+2")
    wait_playing(session, program, "Harbour")
    keyboard.press("alt+1")
    wait_playing(session, program, "Pulse")
    keyboard.press("Num_Lock")

    # Combinations that are not ours (fence: Alt+1 pauses Pulse).
    keyboard.press("alt+6", "ctrl+1", "ctrl+2", "super+3", "3", "alt+1")
    wait_playing(session, program, "Pulse", "Paused")

    # Slot 5 gets a station from the menu and its key plays it, without a restart.
    _, root = program.layout()
    slot5 = root.at("Keyboard Shortcuts", "Alt+5: None")
    program.click(slot5.child("Concert"))
    program.wait_layout(lambda r: r.at("Keyboard Shortcuts").children[4].label == "Alt+5: Concert",
                        "slot 5 to show Concert")
    keyboard.press("alt+5")
    wait_playing(session, program, "Concert")
    keyboard.press("alt+5")
    wait_playing(session, program, "Concert", "Paused")
    assert TAKEN_LINE not in program.log(), program.log()
    return program


def a_shortcut_held_elsewhere_leaves_the_others(session, streams):
    keyboard = desktop.Keyboard(session, session.start_xvfb())
    keyboard.hold(3)
    program = start(session, streams, keyboard, "second")
    session.wait_for(lambda: TAKEN_LINE in program.log(), "the line about Alt+3", program=program)
    assert program.log().count("already taken") == 1, program.log()

    keyboard.press("alt+4")  # slot 4 is empty: nothing
    keyboard.press("alt+1")
    wait_playing(session, program, "Pulse")
    # Alt+3 goes to the program that holds it (fence: Alt+1 pauses Pulse, not Spoken).
    keyboard.press("alt+3", "alt+1")
    wait_playing(session, program, "Pulse", "Paused")
    keyboard.press("alt+2")
    wait_playing(session, program, "Harbour")
    keyboard.press("alt+5", "alt+2")
    wait_playing(session, program, "Harbour", "Paused")


def test(session):
    streams = desktop.start_broadcaster(session)
    session.start_watcher()
    first = shortcuts_act_on_their_slots(session, streams)
    session.stop(first.proc)
    session.wait_for(lambda: not session.has_owner(desktop.MPRIS_NAME), "the first program's MPRIS name to go")
    a_shortcut_held_elsewhere_leaves_the_others(session, streams)


if __name__ == "__main__":
    harness.run(test)
