#!/usr/bin/python3
"""A desktop portal of the tests' own: org.freedesktop.portal.GlobalShortcuts as the portal
documentation describes it (CreateSession and BindShortcuts answered through Request objects,
Activated/Deactivated signals), on the session bus this process is given.

Instead of asking a user, it binds every shortcut with its preferred trigger (or, with
--decline-session, refuses the session as a user who cancels would; with --fail-session,
CreateSession fails with a D-Bus error). --answer-after MS: the delay of every Response. A test drives it through
the extra interface org.orvanemenu.test.Portal on the same object:
  Activate(s id)         the user pressed the shortcut `id`: Activated, then Deactivated, to
                         every session that bound it
  ActivateForeign(s id)  Activated for `id`, but naming a session that is not the client's
  Bound() -> s           JSON: every BindShortcuts call seen, in order
  SessionsAsked() -> u   how many CreateSession calls it has seen
  Sessions() -> ao       the sessions it created, in order
Prints "ready" once it owns org.freedesktop.portal.Desktop."""

import argparse
import json
import sys
import time

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

NAME = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
SHORTCUTS = "org.freedesktop.portal.GlobalShortcuts"
REQUEST = "org.freedesktop.portal.Request"
SESSION = "org.freedesktop.portal.Session"
CONTROL = "org.orvanemenu.test.Portal"


def sender_part(sender):
    return sender[1:].replace(".", "_")


class Request(dbus.service.Object):
    def __init__(self, bus, path):
        super().__init__(bus, path)

    @dbus.service.signal(REQUEST, signature="ua{sv}")
    def Response(self, response, results):
        pass

    @dbus.service.method(REQUEST, in_signature="", out_signature="")
    def Close(self):
        self.remove_from_connection()


class Session(dbus.service.Object):
    def __init__(self, bus, path, owner):
        super().__init__(bus, path)
        self.owner = owner
        self.shortcuts = {}

    @dbus.service.method(SESSION, in_signature="", out_signature="")
    def Close(self):
        self.remove_from_connection()


class Portal(dbus.service.Object):
    def __init__(self, bus, version, decline, fail, answer_after):
        super().__init__(bus, PATH)
        self.bus = bus
        self.version = version
        self.decline = decline
        self.fail = fail
        self.answer_after = answer_after
        self.sessions = {}
        self.binds = []
        self.sessions_asked = 0
        self.session_order = []

    # --- properties -------------------------------------------------------------------------
    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, prop):
        if interface == SHORTCUTS and prop == "version" and self.version > 0:
            return dbus.UInt32(self.version)
        raise dbus.exceptions.DBusException("No such interface or property",
                                            name="org.freedesktop.DBus.Error.InvalidArgs")

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        if interface == SHORTCUTS and self.version > 0:
            return {"version": dbus.UInt32(self.version)}
        return {}

    # --- the portal -------------------------------------------------------------------------
    def _request(self, sender, options):
        token = str(options.get("handle_token", "t%d" % time.monotonic_ns()))
        path = "%s/request/%s/%s" % (PATH, sender_part(sender), token)
        return Request(self.bus, path), path

    def _respond(self, request, response, results):
        # Later, as a portal that asks the user would; the client must already be listening.
        def send():
            request.Response(dbus.UInt32(response), dbus.Dictionary(results, signature="sv"))
            request.remove_from_connection()
            return False
        GLib.timeout_add(self.answer_after, send)

    @dbus.service.method(SHORTCUTS, in_signature="a{sv}", out_signature="o", sender_keyword="sender")
    def CreateSession(self, options, sender=None):
        self._require_interface()
        self.sessions_asked += 1
        if self.fail:
            raise dbus.exceptions.DBusException("No sessions today", name="org.freedesktop.portal.Error.Failed")
        request, path = self._request(sender, options)
        if self.decline:
            self._respond(request, 1, {})
            return dbus.ObjectPath(path)
        token = str(options.get("session_handle_token", "s%d" % time.monotonic_ns()))
        session_path = "%s/session/%s/%s" % (PATH, sender_part(sender), token)
        self.sessions[session_path] = Session(self.bus, session_path, sender)
        self.session_order.append(session_path)
        self._respond(request, 0, {"session_handle": dbus.String(session_path)})
        return dbus.ObjectPath(path)

    @dbus.service.method(SHORTCUTS, in_signature="oa(sa{sv})sa{sv}", out_signature="o", sender_keyword="sender")
    def BindShortcuts(self, session_handle, shortcuts, parent_window, options, sender=None):
        self._require_interface()
        session = self.sessions.get(str(session_handle))
        if session is None or session.owner != sender:
            raise dbus.exceptions.DBusException("Invalid session",
                                                name="org.freedesktop.portal.Error.InvalidArgument")
        request, path = self._request(sender, options)
        seen = []
        bound = []
        for shortcut_id, props in shortcuts:
            entry = {"id": str(shortcut_id),
                     "description": str(props.get("description", "")),
                     "preferred_trigger": str(props.get("preferred_trigger", ""))}
            seen.append(entry)
            session.shortcuts[entry["id"]] = entry
            bound.append((shortcut_id, {"description": props.get("description", ""),
                                        "trigger_description": entry["preferred_trigger"]}))
        self.binds.append({"session": str(session_handle), "parent_window": str(parent_window),
                           "shortcuts": seen})
        self._respond(request, 0, {"shortcuts": dbus.Array(bound, signature="(sa{sv})")})
        return dbus.ObjectPath(path)

    @dbus.service.signal(SHORTCUTS, signature="osta{sv}")
    def Activated(self, session_handle, shortcut_id, timestamp, options):
        pass

    @dbus.service.signal(SHORTCUTS, signature="osta{sv}")
    def Deactivated(self, session_handle, shortcut_id, timestamp, options):
        pass

    def _require_interface(self):
        if self.version <= 0:
            raise dbus.exceptions.DBusException("No such interface",
                                                name="org.freedesktop.DBus.Error.UnknownMethod")

    # --- the test's controls ----------------------------------------------------------------
    @dbus.service.method(CONTROL, in_signature="s", out_signature="u")
    def Activate(self, shortcut_id):
        count = 0
        for path, session in self.sessions.items():
            if shortcut_id in session.shortcuts:
                stamp = dbus.UInt64(time.monotonic_ns() // 1000)
                self.Activated(dbus.ObjectPath(path), shortcut_id, stamp, dbus.Dictionary({}, signature="sv"))
                self.Deactivated(dbus.ObjectPath(path), shortcut_id, stamp, dbus.Dictionary({}, signature="sv"))
                count += 1
        return dbus.UInt32(count)

    @dbus.service.method(CONTROL, in_signature="s", out_signature="")
    def ActivateForeign(self, shortcut_id):
        self.Activated(dbus.ObjectPath(PATH + "/session/1_999/someone_else"), shortcut_id,
                       dbus.UInt64(0), dbus.Dictionary({}, signature="sv"))

    @dbus.service.method(CONTROL, in_signature="", out_signature="s")
    def Bound(self):
        return json.dumps(self.binds)

    @dbus.service.method(CONTROL, in_signature="", out_signature="u")
    def SessionsAsked(self):
        return dbus.UInt32(self.sessions_asked)

    @dbus.service.method(CONTROL, in_signature="", out_signature="ao")
    def Sessions(self):
        return dbus.Array(self.session_order, signature="o")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--version", type=int, default=1,
                        help="the interface version to announce; 0 offers no GlobalShortcuts")
    parser.add_argument("--decline-session", action="store_true")
    parser.add_argument("--fail-session", action="store_true")
    parser.add_argument("--answer-after", type=int, default=20)
    args = parser.parse_args()

    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    portal = Portal(bus, args.version, args.decline_session, args.fail_session, args.answer_after)
    # A portal of an earlier test may still be letting go of the name.
    deadline = time.monotonic() + 20
    while True:
        try:
            name = dbus.service.BusName(NAME, bus, do_not_queue=True)
            break
        except dbus.exceptions.NameExistsException:
            if time.monotonic() > deadline:
                print("name taken", file=sys.stderr)
                return 1
            time.sleep(0.1)
    print("ready", flush=True)
    loop = GLib.MainLoop()
    try:
        loop.run()
    finally:
        del name, portal
    return 0


if __name__ == "__main__":
    sys.exit(main())
