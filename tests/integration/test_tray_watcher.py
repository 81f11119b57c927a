#!/usr/bin/python3
"""The status item registers whenever a StatusNotifierWatcher is there.

The program starts with no watcher and no display, so it stays on the StatusNotifierItem path
and waits, saying once in a desktop notification that nothing shows its item; a watcher started
later gets the item, and so does each watcher that follows one, whether the old one stopped
first or the new one took its name over at once. The run uses a French locale and names GNOME
as the desktop, so the menu comes in French, with the shortcut slots one level up, and the
notification names the extension to install.

On an X display with no watcher, the program goes to the XEmbed path at once, and a watcher that
turns up later still gets the item.
"""
import json
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "tray"))
import harness  # noqa: E402
from harness import FLAG  # noqa: E402


def watcher_after_start_up(session):
    display = session.start_xvfb()
    program = session.start_program(display=display, name="late")
    # No watcher on the bus: the widgets fallback is loaded without waiting for one.
    session.wait_for(lambda: "libQt6Widgets" in program.maps(), "the XEmbed path", program=program)
    watcher = session.start_watcher()
    program.wait_registered()
    session.stop(program.proc)
    session.stop(watcher)
    session.wait_for(lambda: not session.has_owner(harness.WATCHER), "the watcher to go")


def notifications(path):
    try:
        with open(path, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.strip() and json.loads(line)["call"] == "Notify"]
    except FileNotFoundError:
        return []


def test(session):
    watcher_after_start_up(session)

    shown = os.path.join(session.tmp, "notifications.log")
    session.spawn(["/usr/bin/python3", os.path.join(harness.HERE, "..", "mpris", "notification_server.py"), shown])
    session.wait_for(lambda: session.has_owner("org.freedesktop.Notifications"), "the notification server")
    program = session.start_program(env={"LANG": "fr_FR.UTF-8", "XDG_CURRENT_DESKTOP": "ubuntu:GNOME"})
    # Started with nobody to register with: it says so once and keeps running and waiting.
    told = session.wait_for(lambda: notifications(shown), "the notification that no tray shows the item",
                            program=program)
    assert "gnome-shell-extension-appindicator" in told[0]["body"], told
    time.sleep(1.5)
    assert program.proc.poll() is None, program.log()
    assert len(notifications(shown)) == 1, notifications(shown)

    first = session.start_watcher()
    program.wait_registered()
    program.wait_label(FLAG)
    _, root = program.layout()
    labels = [n.label for n in root.children if not n.is_separator]
    slots = ["Alt+1: Pulse", "Alt+2: Harbour", "Alt+3: Spoken", "Alt+4: Aucune station", "Alt+5: Aucune station"]
    assert labels[-9:] == ["Lancer à l’ouverture de session", "Raccourcis clavier"] + slots + [
        "Rechercher des mises à jour…", "Quitter"], labels
    heading = root.child("Raccourcis clavier")
    assert heading.props.get("enabled") is False and not heading.children
    assert len(root.child("Alt+4: Aucune station").children) == 55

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
