#!/usr/bin/python3
"""Hostile calls on the program's D-Bus objects change nothing and crash nothing.

Any client on the session bus can call the MPRIS player and the status menu with any values.
With a station playing from the local broadcaster, a table of such calls goes to the real
program: seeks by the extreme offsets, positions for foreign, ill-typed or extreme track ids and
times, any URI to open, writes to read-only properties, dbusmenu events and AboutToShow for ids
the menu lacks, huge and deeply nested event data. Each may succeed or answer an error, but must
answer. After them the program still runs, and its playback status, Now Playing metadata, menu
layout and revision, label and settings file are what they were.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "tray"))
import harness  # noqa: E402

import dbus  # noqa: E402

BUS_NAME = "org.mpris.MediaPlayer2.orvanemenu"
PATH = "/org/mpris/MediaPlayer2"
ROOT = "org.mpris.MediaPlayer2"
PLAYER = "org.mpris.MediaPlayer2.Player"
INT64_MIN, INT64_MAX = -2**63, 2**63 - 1
INT32_MIN, INT32_MAX = -2**31, 2**31 - 1
# Answers that mean the program did not answer at all.
NO_ANSWER = ("org.freedesktop.DBus.Error.NoReply", "org.freedesktop.DBus.Error.ServiceUnknown",
             "org.freedesktop.DBus.Error.NameHasNoOwner", "org.freedesktop.DBus.Error.Disconnected",
             "org.freedesktop.DBus.Error.Timeout")


def variant(value):
    return dbus.Dictionary(value, signature="sv", variant_level=1) if isinstance(value, dict) else value


def hostile_calls(program, menu_path, track_id):
    """(what, interface, method, object path, bus name, arguments, signature) of every call."""
    service, item_path = program.service, program.item_path
    mpris = lambda method, *args, signature=None: (PLAYER, method, PATH, BUS_NAME, args, signature)  # noqa: E731
    menu = lambda method, *args, signature=None: (harness.MENU, method, menu_path, service, args, signature)  # noqa
    huge = dbus.String("x" * (8 << 20), variant_level=1)
    nested = dbus.Int32(7, variant_level=30)
    unknown_events = dbus.Array([dbus.Struct((dbus.Int32(-i), "clicked", dbus.Int32(0, variant_level=1),
                                              dbus.UInt32(0))) for i in range(1, 20001)], signature="(isvu)")

    def set_property(path, name, interface, prop, value):
        return (harness.PROPERTIES, "Set", path, name, (interface, prop, value), "ssv")

    calls = [
        ("Seek by INT64_MIN", *mpris("Seek", dbus.Int64(INT64_MIN))),
        ("Seek by INT64_MAX", *mpris("Seek", dbus.Int64(INT64_MAX))),
        ("Seek by 0", *mpris("Seek", dbus.Int64(0))),
        ("SetPosition of a foreign track", *mpris("SetPosition", dbus.ObjectPath("/org/other/track/1"),
                                                  dbus.Int64(0))),
        ("SetPosition to INT64_MIN", *mpris("SetPosition", dbus.ObjectPath(track_id), dbus.Int64(INT64_MIN))),
        ("SetPosition to INT64_MAX", *mpris("SetPosition", dbus.ObjectPath(track_id), dbus.Int64(INT64_MAX))),
        ("SetPosition to the root path", *mpris("SetPosition", dbus.ObjectPath("/"), dbus.Int64(-1))),
        ("SetPosition with a text track id", *mpris("SetPosition", "not a path", dbus.Int64(0), signature="sx")),
        ("SetPosition without a position", *mpris("SetPosition", dbus.ObjectPath(track_id), signature="o")),
        ("OpenUri empty", *mpris("OpenUri", "")),
        ("OpenUri a local file", *mpris("OpenUri", "file:///etc/passwd")),
        ("OpenUri 8 MiB", *mpris("OpenUri", "http://127.0.0.1/" + "a" * (8 << 20))),
        ("OpenUri not UTF-8 escapes", *mpris("OpenUri", "http://%ff%fe%00/\u202e\U0001F1EC")),
        ("an unknown method", *mpris("SelfDestruct")),
        ("Get an unknown property", harness.PROPERTIES, "Get", PATH, BUS_NAME, (PLAYER, "Nope"), "ss"),
        ("Get of an unknown interface", harness.PROPERTIES, "Get", PATH, BUS_NAME, ("x.y.Z", "Rate"), "ss"),
        ("Set Rate to 0", *set_property(PATH, BUS_NAME, PLAYER, "Rate", dbus.Double(0.0, variant_level=1))),
        ("Set Rate to NaN", *set_property(PATH, BUS_NAME, PLAYER, "Rate", dbus.Double(float("nan"), variant_level=1))),
        ("Set Rate to a text", *set_property(PATH, BUS_NAME, PLAYER, "Rate", dbus.String("fast", variant_level=1))),
        # A volume out of range is clamped, as MPRIS asks, so only one that is no number is hostile.
        ("Set Volume to NaN", *set_property(PATH, BUS_NAME, PLAYER, "Volume", dbus.Double(float("nan"),
                                                                                          variant_level=1))),
        ("Event for id -1", *menu("Event", dbus.Int32(-1), "clicked", dbus.Int32(0, variant_level=1), dbus.UInt32(0))),
        ("Event for INT32_MIN", *menu("Event", dbus.Int32(INT32_MIN), "clicked", dbus.Int32(0, variant_level=1),
                                      dbus.UInt32(0))),
        ("Event for INT32_MAX", *menu("Event", dbus.Int32(INT32_MAX), "clicked", dbus.Int32(0, variant_level=1),
                                      dbus.UInt32(0))),
        ("Event of an unknown kind with 8 MiB of data", *menu("Event", dbus.Int32(1), "x" * 4096, huge,
                                                              dbus.UInt32(INT32_MAX))),
        ("Event with deeply nested data", *menu("Event", dbus.Int32(1), "hovered", nested, dbus.UInt32(0))),
        ("EventGroup of 20000 unknown ids", *menu("EventGroup", unknown_events)),
        ("EventGroup of none", *menu("EventGroup", dbus.Array([], signature="(isvu)"))),
        ("AboutToShow -1", *menu("AboutToShow", dbus.Int32(-1))),
        ("AboutToShow INT32_MAX", *menu("AboutToShow", dbus.Int32(INT32_MAX))),
        ("AboutToShowGroup of unknown ids", *menu("AboutToShowGroup", dbus.Array([INT32_MIN, -1, INT32_MAX],
                                                                                  signature="i"))),
        ("GetLayout of INT32_MIN, depth INT32_MIN", *menu("GetLayout", dbus.Int32(INT32_MIN), dbus.Int32(INT32_MIN),
                                                          dbus.Array([], signature="s"))),
        ("GetProperty of an unknown id", *menu("GetProperty", dbus.Int32(-5), "label")),
        ("GetGroupProperties of unknown ids and a huge name", *menu("GetGroupProperties",
                                                                   dbus.Array([-1, INT32_MAX], signature="i"),
                                                                   dbus.Array(["y" * 100000], signature="s"))),
        ("Event with a wrong signature", *menu("Event", "1", "clicked", signature="ss")),
    ]
    for interface, props in ((ROOT, {"Identity": "Evil", "CanQuit": False, "DesktopEntry": "evil"}),
                             (PLAYER, {"PlaybackStatus": "Stopped", "Position": dbus.Int64(INT64_MIN),
                                       "CanSeek": False, "Metadata": {"xesam:title": "Evil"}})):
        for prop, value in props.items():
            calls.append(("Set %s.%s" % (interface.rsplit(".", 1)[-1], prop),
                          *set_property(PATH, BUS_NAME, interface, prop, variant(value))))
    for prop, value in (("Version", dbus.UInt32(99)), ("Status", "notice")):
        calls.append(("Set dbusmenu " + prop, *set_property(menu_path, service, harness.MENU, prop,
                                                            variant(value))))
    for prop, value in (("XAyatanaLabel", "Evil"), ("Title", "Evil"), ("Status", "NeedsAttention")):
        calls.append(("Set StatusNotifierItem " + prop, *set_property(item_path, service, harness.ITEM, prop,
                                                                      variant(value))))
    return calls


def snapshot(session, program):
    proxy = session.bus.get_object(BUS_NAME, PATH)
    revision, root = program.layout()
    return {
        "PlaybackStatus": harness.plain(proxy.Get(PLAYER, "PlaybackStatus", dbus_interface=harness.PROPERTIES)),
        "Metadata": harness.plain(proxy.Get(PLAYER, "Metadata", dbus_interface=harness.PROPERTIES)),
        "Identity": harness.plain(proxy.Get(ROOT, "Identity", dbus_interface=harness.PROPERTIES)),
        "revision": revision,
        "layout": [(node.id, node.props) for node in root.walk()],
        "label": program.item("XAyatanaLabel"),
        "defaults": program.defaults(),
    }


def test(session):
    broadcaster = session.start_broadcaster()
    session.start_watcher()
    program = session.start_program(env=broadcaster.env())
    program.wait_registered()
    session.wait_for(lambda: session.has_owner(BUS_NAME), "the MPRIS name", program=program)
    _, root = program.layout()
    program.click(root.child("Pulse"))
    player = session.bus.get_object(BUS_NAME, PATH)

    def playing():
        status = player.Get(PLAYER, "PlaybackStatus", dbus_interface=harness.PROPERTIES)
        title = player.Get(PLAYER, "Metadata", dbus_interface=harness.PROPERTIES).get("xesam:title")
        return status == "Playing" and title == "Pulse"

    session.wait_for(playing, "Pulse playing", program=program)
    track_id = str(player.Get(PLAYER, "Metadata", dbus_interface=harness.PROPERTIES)["mpris:trackid"])
    before = snapshot(session, program)

    failures = []
    for what, interface, method, path, name, args, signature in hostile_calls(program, program.item("Menu"),
                                                                              track_id):
        proxy = session.bus.get_object(name, path, introspect=False)
        try:
            proxy.get_dbus_method(method, interface)(*args, signature=signature, timeout=harness.DEADLINE)
            outcome = "answered"
        except dbus.DBusException as error:
            outcome = error.get_dbus_name()
            if outcome in NO_ANSWER:
                failures.append("%s: no answer (%s)" % (what, outcome))
        session.pump()
        if program.proc.poll() is not None:
            raise AssertionError("the program ended (%s) after %s\n%s" % (program.proc.returncode, what,
                                                                           program.log()))
        print("%-50s %s" % (what, outcome))
    assert not failures, "\n".join(failures)

    # A skip may still be landing: wait until the player plays again, then compare.
    session.wait_for(playing, "Pulse playing after the calls", program=program)
    after = snapshot(session, program)
    changed = {key: (before[key], after[key]) for key in before if before[key] != after[key]}
    assert not changed, "hostile calls changed %s" % changed
    assert program.proc.poll() is None


if __name__ == "__main__":
    harness.run(test)
