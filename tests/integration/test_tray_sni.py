#!/usr/bin/python3
"""The real program on the StatusNotifierItem path, driven as a panel drives it.

A watcher runs before the program starts. The test reads the item's label, title and tool tip
and the whole menu over dbusmenu, chooses stations, assigns a shortcut, clears a slot, toggles
launch at login and quits, checking the label, the rebuilt menu, the slot store and the
autostart entry after each step. The program runs from a folder whose name holds every
character that an Exec line must quote; the process maps no Qt GUI library, and maps GStreamer
and libsoup, and starts GStreamer, only once the menu opens.
"""
import os
import shutil
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "tray"))
import harness  # noqa: E402
from harness import FLAG  # noqa: E402

import gi  # noqa: E402

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

TOP_LEVEL = ["Pulse", "Harbour", "Concert", "Spoken", "Matchday Live", "7 Beat", None,
             "Spoken Archive", "Matchday Extra", "Diaspora Network", "Overseas Service",
             "Nations", "Local Stations", None, "Launch at Login", "Keyboard Shortcuts",
             "Check for Updates…", None, "Quit"]


# Mapped once GStreamer has loaded its elements.
ENGINE = "libgstcoreelements"
# The libraries the engine and HTTP modules bring; the idle program maps none of them.
LAZY_LIBRARIES = ("libgstreamer-1.0", "libsoup-3.0", "orvanemenu-engine.so", "orvanemenu-http.so")


def toggle(node):
    return node.props.get("toggle-state")


def ticked(root):
    return sorted(n.label for n in root.walk() if toggle(n) == 1 and n.label not in ("None",))


def copy_program(session):
    """The program and its modules in a folder named with ", `, $, \\ and spaces."""
    # No % here: GLib checks that the program exists before it expands %%, so it would refuse
    # any correct entry for such a path. The unit tests cover %.
    folder = os.path.join(session.tmp, 'Radio "Apps" $HOME `x` back\\slash')
    os.makedirs(folder)
    for name in ("orvanemenu",) + harness.MODULES:
        shutil.copy2(os.path.join(harness.BUILD, name), folder)
    return os.path.join(folder, "orvanemenu")


def check_first_menu(program):
    revision, root = program.layout()
    labels = [None if n.is_separator else n.label for n in root.children]
    assert labels == TOP_LEVEL, labels
    entries = list(root.walk())[1:]
    assert len(entries) == 342, len(entries)
    assert len(root.child("Nations").children) == 5
    assert len(root.child("Local Stations").children) == 38
    # The three default shortcuts show beside their stations: Alt and the slot's digit.
    assert root.child("Pulse").props["shortcut"] == [["Alt", "1"]]
    assert root.child("Harbour").props["shortcut"] == [["Alt", "2"]]
    assert root.child("Spoken").props["shortcut"] == [["Alt", "3"]]
    assert "shortcut" not in root.child("Concert").props
    assert root.child("Quit").props["shortcut"] == [["Control", "q"]]
    # Stations and a slot's choices are one of several; logging in is on or off.
    for name, kind in (("Pulse", "radio"), ("Launch at Login", "checkmark")):
        assert root.child(name).props["toggle-type"] == kind and toggle(root.child(name)) == 0
    assert "toggle-type" not in root.child("Quit").props
    assert root.child("Nations").props["children-display"] == "submenu"
    # A name with an ampersand shows exactly as written.
    assert root.at("Local Stations", "Lorne & Mayfield").props["label"] == "Lorne & Mayfield"

    slots = root.child("Keyboard Shortcuts").children
    assert [s.label for s in slots] == ["Alt+1: Pulse", "Alt+2: Harbour", "Alt+3: Spoken", "Alt+4: None", "Alt+5: None"]
    for slot in slots:
        assert len(slot.children) == 55 and slot.children[1].is_separator
        assert {c.props.get("toggle-type") for c in slot.children if not c.is_separator} == {"radio"}
    assert toggle(slots[3].child("None")) == 1 and toggle(slots[0].child("None")) == 0
    assert toggle(slots[0].child("Pulse")) == 1
    assert ticked(root) == ["Harbour", "Pulse", "Spoken"]  # the slot choices, no station
    return revision


def test(session):
    display = session.start_xvfb()
    session.start_watcher()
    program = session.start_program(copy_program(session), display=display)
    program.wait_registered()

    # The item as the panel reads it, on a process that maps no Qt GUI library.
    assert program.item("Id") == "orvanemenu"
    assert program.item("Category") == "ApplicationStatus"
    assert program.item("Status") == "Active"
    assert program.item("ItemIsMenu") is True
    assert program.item("Menu") == "/MenuBar"
    assert program.item("IconName") == "orvanemenu"
    assert os.path.isfile(os.path.join(program.item("IconThemePath"), "hicolor/scalable/apps/orvanemenu.svg"))
    program.wait_label(FLAG)
    assert program.item("Title") == "OrvaneMenu"
    assert program.item("XAyatanaLabelGuide") == FLAG
    tool_tip = program.item("ToolTip")
    assert tool_tip[0] == "orvanemenu" and tool_tip[2:] == ["OrvaneMenu", "<span>%s</span>" % FLAG], tool_tip
    maps = program.maps()
    assert "libQt6Gui" not in maps and "libQt6Widgets" not in maps, "a Qt GUI library is mapped"
    # GStreamer and libsoup are not even mapped while the program is idle; both load, and
    # GStreamer starts, as soon as the menu opens, so that a click on a station waits for neither.
    mapped = [name for name in LAZY_LIBRARIES + (ENGINE,) if name in maps]
    assert not mapped, "mapped before anything asked for them: %s" % mapped
    program.menu().AboutToShow(0)
    session.wait_for(lambda: ENGINE in program.maps(), "GStreamer to start as the menu opens", program=program)
    maps = program.maps()
    missing = [name for name in LAZY_LIBRARIES if name not in maps]
    assert not missing, "not loaded as the menu opened: %s" % missing

    revision = check_first_menu(program)

    # Choosing a station: its name joins the flag, and the rebuilt menu ticks it.
    _, root = program.layout()
    program.click(root.child("Concert"))
    program.wait_label(FLAG + " Concert")
    assert program.item("ToolTip")[3] == "<span>%s Concert</span>" % FLAG
    new_revision, root = program.wait_layout(lambda r: toggle(r.child("Concert")) == 1, "Concert ticked")
    assert new_revision > revision
    session.wait_for(lambda: any(m == "XAyatanaNewLabel" and a[0] == FLAG + " Concert" for _, m, a in program.signals),
                     "XAyatanaNewLabel")
    members = {m for _, m, _ in program.signals}
    assert {"NewToolTip", "LayoutUpdated", "ItemsPropertiesUpdated"} <= members, members
    # LayoutUpdated carries each new revision, growing.
    revisions = [a[0] for _, m, a in program.signals if m == "LayoutUpdated"]
    assert revisions == sorted(revisions) and revisions[-1] >= new_revision, revisions

    # A station in a submenu, named with an ampersand.
    program.click(root.at("Local Stations", "Lorne & Mayfield"))
    program.wait_label(FLAG + " Lorne & Mayfield")
    assert program.item("ToolTip")[3] == "<span>%s Lorne &amp; Mayfield</span>" % FLAG
    _, root = program.wait_layout(lambda r: toggle(r.at("Local Stations", "Lorne & Mayfield")) == 1,
                                  "Lorne & Mayfield ticked")
    assert toggle(root.child("Concert")) == 0

    # Assigning slot 4 from its submenu: stored at once, and shown in the rebuilt menu. The
    # station's entry comes under a new id, as panels redraw a hint only for a new entry; an
    # entry whose hint stays keeps its id.
    lorne_id = root.at("Local Stations", "Lorne & Mayfield").id
    concert_id = root.child("Concert").id
    program.click(root.at("Keyboard Shortcuts", "Alt+4: None", "Lorne & Mayfield"))
    session.wait_for(lambda: (program.defaults() or {}).get("hotkeyChannels", [None] * 5)[3]
                     == "orvane_radio_lorne_mayfield", "slot 4 stored", program=program)
    _, root = program.wait_layout(lambda r: r.child("Keyboard Shortcuts").children[3].label
                                  == "Alt+4: Lorne & Mayfield", "slot 4 retitled")
    assert root.at("Local Stations", "Lorne & Mayfield").props["shortcut"] == [["Alt", "4"]]
    assert root.at("Local Stations", "Lorne & Mayfield").id != lorne_id
    assert root.child("Concert").id == concert_id
    slot4 = root.child("Keyboard Shortcuts").children[3]
    assert toggle(slot4.child("Lorne & Mayfield")) == 1 and toggle(slot4.child("None")) == 0

    # Emptying slot 1 through its none entry.
    program.click(root.at("Keyboard Shortcuts", "Alt+1: Pulse", "None"))
    session.wait_for(lambda: program.defaults()["hotkeyChannels"][0] == "", "slot 1 emptied", program=program)
    _, root = program.wait_layout(lambda r: r.child("Keyboard Shortcuts").children[0].label == "Alt+1: None",
                                  "slot 1 retitled")
    assert "shortcut" not in root.child("Pulse").props
    assert toggle(root.at("Keyboard Shortcuts", "Alt+1: None", "None")) == 1

    # Launch at login: the autostart entry appears, starts exactly this program, and goes again.
    entry = os.path.join(program.config_home, "autostart", "orvanemenu.desktop")
    program.click(root.child("Launch at Login"))
    session.wait_for(lambda: os.path.exists(entry), "the autostart entry", program=program)
    _, root = program.wait_layout(lambda r: toggle(r.child("Launch at Login")) == 1, "login ticked")
    # GLib, as a session starting autostart entries reads them: it refuses an entry whose
    # program it cannot find, and splits the command line by the quoting rules.
    info = Gio.DesktopAppInfo.new_from_filename(entry)
    assert info is not None, open(entry).read()
    _, argv = GLib.shell_parse_argv(info.get_commandline())
    expected = os.path.realpath("/proc/%d/exe" % program.pid)
    assert argv == [expected], (argv, expected, open(entry).read())
    program.click(root.child("Launch at Login"))
    session.wait_for(lambda: not os.path.exists(entry), "the autostart entry to go", program=program)
    _, root = program.wait_layout(lambda r: toggle(r.child("Launch at Login")) == 0, "login unticked")

    # An id from no current entry changes nothing.
    before = ticked(root)
    program.click(999999)
    _, root = program.layout()
    assert ticked(root) == before and program.item("XAyatanaLabel") == FLAG + " Lorne & Mayfield"

    program.click(root.child("Quit"))
    session.wait_for(lambda: program.proc.poll() is not None, "the program to quit")
    assert program.proc.returncode == 0, (program.proc.returncode, program.log())


if __name__ == "__main__":
    harness.run(test)
