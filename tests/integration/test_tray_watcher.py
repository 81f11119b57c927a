#!/usr/bin/python3
"""The status item registers whenever a StatusNotifierWatcher is there.

The program starts with no watcher and no display, so it stays on the StatusNotifierItem path
and waits; a watcher started later gets the item, and so does each watcher that follows one,
whether the old one stopped first or the new one took its name over at once. The run uses a
French locale, so the menu comes in French.

On an X display, a watcher that turns up within the first seconds still settles the program on
the StatusNotifierItem path: it never loads a Qt GUI library.
"""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "tray"))
import harness  # noqa: E402
from harness import FLAG  # noqa: E402


def watcher_during_start_up(session):
    display = session.start_xvfb()
    program = session.start_program(display=display, name="late")
    time.sleep(1.0)
    watcher = session.start_watcher()
    program.wait_registered()
    assert "libQt6Gui" not in program.maps(), "a Qt GUI library is mapped"
    session.stop(program.proc)
    session.stop(watcher)
    session.wait_for(lambda: not session.has_owner(harness.WATCHER), "the watcher to go")


def test(session):
    watcher_during_start_up(session)

    program = session.start_program(env={"LANG": "fr_FR.UTF-8"})
    # Started with nobody to register with; it keeps running and waiting.
    time.sleep(1.5)
    assert program.proc.poll() is None, program.log()

    first = session.start_watcher()
    program.wait_registered()
    program.wait_label(FLAG)
    _, root = program.layout()
    labels = [n.label for n in root.children if not n.is_separator]
    assert labels[-4:] == ["Lancer à l’ouverture de session", "Raccourcis clavier",
                           "Rechercher des mises à jour…", "Quitter"], labels
    assert root.child("Raccourcis clavier").children[3].label == "⌥4: Aucune station"

    # The watcher stops, and a new one starts afterwards.
    session.stop(first)
    session.wait_for(lambda: not session.has_owner(harness.WATCHER), "the watcher to go")
    session.start_watcher()
    program.wait_registered()

    # A new watcher takes the name over from the running one.
    session.start_watcher(replace=True)
    program.wait_registered()
    assert program.item("XAyatanaLabel") == FLAG
    assert program.proc.poll() is None, program.log()


if __name__ == "__main__":
    harness.run(test)
