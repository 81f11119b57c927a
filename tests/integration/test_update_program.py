#!/usr/bin/python3
"""The real program's update check, against a release feed on 127.0.0.1 and a notification
server of the test's own, driven through the status menu as a panel drives it.

At launch the automatic check finds a newer release and says so, and remembers when it ran; a
second launch on the same day asks the feed nothing; a launch after a day asks again. From the
menu, "Check for Updates…" reports an up-to-date program, a broken feed, and a release whose
link is not https (without the link).
"""
import json
import os
import re
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "tray"))
import harness  # noqa: E402

CHECK = "Check for Updates…"
NOTIFICATIONS = "org.freedesktop.Notifications"


def program_version():
    """The version the program was built with: the project's version in the build's cache."""
    with open(os.path.join(harness.BUILD, "CMakeCache.txt"), encoding="utf-8") as cache:
        for line in cache:
            m = re.match(r"CMAKE_PROJECT_VERSION:STATIC=(\S+)", line)
            if m:
                return m.group(1)
    raise AssertionError("no project version in the build's CMakeCache.txt")


class Fixtures:
    def __init__(self, session):
        self.session = session
        self.shown_log = os.path.join(session.tmp, "shown.log")
        self.routes_file = os.path.join(session.tmp, "routes.json")
        self.requests_log = os.path.join(session.tmp, "requests.log")
        open(self.requests_log, "w").close()
        self.route({"version": "0.0.0", "url": "https://example.org", "notes": ""})
        session.spawn(["/usr/bin/python3", os.path.join(HERE, "mpris", "notification_server.py"), self.shown_log])
        session.wait_for(lambda: session.has_owner(NOTIFICATIONS), "the notification server")
        port_log = os.path.join(session.tmp, "feed-server.out")
        session.spawn(["/usr/bin/python3", os.path.join(HERE, "mpris", "feed_server.py"), self.routes_file,
                       self.requests_log], log=port_log)
        port = session.wait_for(lambda: open(port_log).read().strip(), "the feed server's port")
        self.url = "http://127.0.0.1:%s/feed.json" % port

    def route(self, feed, status=200):
        body = feed if isinstance(feed, str) else json.dumps(feed)
        with open(self.routes_file + ".tmp", "w") as f:
            json.dump({"/feed.json": {"status": status, "body": body}}, f)
        os.replace(self.routes_file + ".tmp", self.routes_file)

    def calls(self, name):
        try:
            with open(self.shown_log, encoding="utf-8") as f:
                entries = [json.loads(line) for line in f if line.strip()]
        except OSError:
            return []
        return [e for e in entries if e["call"] == name]

    def shown(self):
        return [(e["summary"], e["body"]) for e in self.calls("Notify")]

    def requests(self):
        with open(self.requests_log) as f:
            return len(f.read().splitlines())

    def wait_shown(self, count, program):
        self.session.wait_for(lambda: len(self.shown()) >= count, "notification %d" % count, program=program)
        return self.shown()[count - 1]


def launch(session, fixtures, name="program"):
    """Starts the program and waits until its start has finished: the status item registers
    with the watcher on the event loop's turn after the start, which made the update controller."""
    program = session.start_program(name=name, env={"ORVANEMENU_UPDATE_FEED_URL": fixtures.url})
    program.wait_registered()
    return program


def check_from_menu(session, fixtures, program):
    count = len(fixtures.shown()) + 1
    _, root = program.layout()
    program.click(root.child(CHECK))
    return fixtures.wait_shown(count, program)


def test(session):
    version = program_version()
    major = int(version.split(".")[0])
    newer = "%d.0.0" % (major + 1)
    session.start_watcher()
    fixtures = Fixtures(session)

    # First launch: the automatic check runs at once, finds the newer release and tells.
    fixtures.route({"version": newer, "url": "https://example.org/orvanemenu/" + newer,
                    "notes": "Faster start. <b>Safer</b> & smaller."})
    program = launch(session, fixtures)
    summary, body = fixtures.wait_shown(1, program)
    assert summary == "OrvaneMenu %s is available" % newer, summary
    assert "You have version %s." % version in body, body
    assert "https://example.org/orvanemenu/" + newer in body, body
    assert "Faster start. &lt;b&gt;Safer&lt;/b&gt; &amp; smaller." in body, body
    assert fixtures.requests() == 1
    stamp = session.wait_for(lambda: (program.defaults() or {}).get("lastUpdateCheck"), "lastUpdateCheck stored")
    assert re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ", stamp), stamp
    assert abs(time.mktime(time.strptime(stamp, "%Y-%m-%dT%H:%M:%SZ")) - time.mktime(time.gmtime())) < 120, stamp

    # The menu entry: this version, a broken feed, an unreachable answer, a plain-http link.
    fixtures.route({"version": version, "url": "https://example.org", "notes": ""})
    assert check_from_menu(session, fixtures, program) == ("OrvaneMenu is up to date (version %s)" % version, "")
    fixtures.route('{"version": ')
    assert check_from_menu(session, fixtures, program) == ("Cannot check for updates",
                                                           "The update feed is not JSON.")
    fixtures.route({"version": newer}, status=404)
    assert check_from_menu(session, fixtures, program) == (
        "Cannot check for updates", "The update feed cannot be fetched (HTTP status 404).")
    fixtures.route({"version": newer, "url": "http://example.org/orvanemenu", "notes": "n"})
    summary, body = check_from_menu(session, fixtures, program)
    assert summary == "OrvaneMenu %s is available" % newer, summary
    assert "example.org" not in body and "does not use https" in body, body
    session.stop(program.proc)

    # A second launch the same day asks the feed nothing.
    before = fixtures.requests()
    shown_before = len(fixtures.shown())
    program = launch(session, fixtures)
    time.sleep(2)
    assert fixtures.requests() == before, "the automatic check ran twice in a day"
    assert len(fixtures.shown()) == shown_before
    assert program.defaults()["lastUpdateCheck"] == stamp
    session.stop(program.proc)

    # A launch more than a day later asks again (and, up to date, says nothing).
    fixtures.route({"version": version, "url": "https://example.org", "notes": ""})
    path = os.path.join(program.config_home, "orvanemenu", "defaults.json")
    with open(path) as f:
        stored = json.load(f)
    stored["lastUpdateCheck"] = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(time.time() - 25 * 3600))
    with open(path, "w") as f:
        json.dump(stored, f)
    program = launch(session, fixtures)
    session.wait_for(lambda: fixtures.requests() == before + 1, "the next day's check", program=program)
    session.wait_for(lambda: program.defaults()["lastUpdateCheck"] != stored["lastUpdateCheck"],
                     "lastUpdateCheck renewed", program=program)
    time.sleep(1)
    assert len(fixtures.shown()) == shown_before, fixtures.shown()[shown_before:]
    session.stop(program.proc)

    # Without a feed: no automatic check, and the menu says why nothing can be checked.
    program = session.start_program(name="nofeed", env={"ORVANEMENU_UPDATE_FEED_URL": ""})
    program.wait_registered()
    assert check_from_menu(session, fixtures, program) == (
        "Cannot check for updates", "No update feed is set (the updateFeedURL setting).")
    assert fixtures.requests() == before + 1
    assert "lastUpdateCheck" not in (program.defaults() or {})


if __name__ == "__main__":
    harness.run(test)
