#!/usr/bin/python3
"""Alt+1 … Alt+5 in the real program on a Wayland desktop, where there are no key grabs and the
desktop portal grants global shortcuts. The portal is the tests' own (hotkeys/fake_portal.py),
which binds every preferred trigger as a user who accepts them would and fires a shortcut when
the test asks, as the desktop does when the keys are pressed.

The program asks once for all five, as "slot-1" … "slot-5" with triggers ALT+1 … ALT+5; the
activations then act on their slots as the keys do on X11."""
import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "hotkeys"))
import desktop  # noqa: E402
from desktop import harness, now_playing, wait_playing  # noqa: E402

PORTAL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "hotkeys", "fake_portal.py")


class Portal:
    def __init__(self, session):
        self.session = session
        log = os.path.join(session.tmp, "portal.log")
        session.spawn(["/usr/bin/python3", PORTAL], log=log)
        session.wait_for(lambda: "ready" in open(log).read(), "the portal")

    def _control(self):
        proxy = self.session.bus.get_object("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop")
        return lambda method, *args: proxy.get_dbus_method(method, "org.orvanemenu.test.Portal")(*args)

    def binds(self):
        return json.loads(str(self._control()("Bound")))

    def activate(self, shortcut_id):
        return int(self._control()("Activate", shortcut_id))


def test(session):
    streams = desktop.start_broadcaster(session)
    session.start_watcher()
    portal = Portal(session)
    program = session.start_program(env=dict(streams, WAYLAND_DISPLAY="wayland-orvane-test",
                                             XDG_SESSION_TYPE="wayland"))
    program.wait_registered()
    session.wait_for(lambda: session.has_owner(desktop.MPRIS_NAME), "the MPRIS name", program=program)

    binds = session.wait_for(portal.binds, "the program to bind its shortcuts", program=program)
    assert len(binds) == 1, binds
    shortcuts = binds[0]["shortcuts"]
    assert [s["id"] for s in shortcuts] == ["slot-%d" % i for i in range(1, 6)], shortcuts
    assert [s["preferred_trigger"] for s in shortcuts] == ["ALT+%d" % i for i in range(1, 6)], shortcuts
    assert all(s["description"] for s in shortcuts), shortcuts
    assert now_playing()[0] is None, now_playing()

    assert portal.activate("slot-1") == 1
    wait_playing(session, program, "Pulse")
    portal.activate("slot-1")
    wait_playing(session, program, "Pulse", "Paused")
    portal.activate("slot-2")
    wait_playing(session, program, "Harbour")
    # Slot 5 is empty (fence: slot 2 pauses Harbour).
    portal.activate("slot-5")
    portal.activate("slot-2")
    wait_playing(session, program, "Harbour", "Paused")
    portal.activate("slot-3")
    wait_playing(session, program, "Spoken")
    assert "orvanemenu:" not in program.log(), program.log()


if __name__ == "__main__":
    harness.run(test)
