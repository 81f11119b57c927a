#!/usr/bin/python3
"""The real program playing the local demo broadcaster, seen from the broadcaster's side.

A station chosen from the status menu is resolved to its rewindable playlist (the request after
the master playlist is the rewindable ".m3u8" on the marker host) and then streams; choosing
another station stops every request for the first; and when the broadcaster is away for ten
seconds the program gets the stream back by itself, reporting the outage once.
"""
import os
import re
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "tray"))
import harness  # noqa: E402


def segments(requests, station, since=0.0):
    return [r for r in requests if r.get("kind") == "segment" and "/%s/" % station in r["path"]
            and r["t"] >= since and r["status"] == 200]


def test(session):
    broadcaster = session.start_broadcaster()
    session.start_watcher()
    program = session.start_program(env=broadcaster.env())
    program.wait_registered()

    # A station from the menu: master playlist, then straight to the rewindable playlist.
    _, root = program.layout()
    program.click(root.child("Harbour"))
    session.wait_for(lambda: len(segments(broadcaster.requests(), "orvane_harbour")) >= 3, "Harbour's segments",
                     program=program)
    requests = broadcaster.requests()
    paths = [r["path"] for r in requests]
    master = paths.index("/hls/orvane_harbour.m3u8")
    assert paths[master + 1] == "/dvr/orvane_harbour/main.m3u8", paths[master:master + 3]
    assert requests[master + 1]["host"] == "localhost:%d" % broadcaster.port, requests[master + 1]
    assert not [p for p in paths if "norewind" in p], paths

    # It keeps streaming: new segments arrive at the pace they are made (about one per 2 s).
    started = time.time()
    session.wait_for(lambda: len(segments(broadcaster.requests(), "orvane_harbour", started)) >= 3,
                     "Harbour streaming on", program=program)

    # Another station: the first one's player is gone, so nothing more is fetched for it.
    _, root = program.layout()
    program.click(root.child("Pulse"))
    session.wait_for(lambda: len(segments(broadcaster.requests(), "orvane_pulse")) >= 3, "Pulse's segments",
                     program=program)
    time.sleep(1)
    switched = time.time()
    time.sleep(5)
    late = [r["path"] for r in broadcaster.requests() if "orvane_harbour" in r["path"] and r["t"] >= switched]
    assert not late, late

    # The broadcaster away for ten seconds: the stream comes back with no action.
    broadcaster.control("mode=refuse&seconds=10")
    away = time.time()
    time.sleep(10)
    session.wait_for(lambda: len(segments(broadcaster.requests(), "orvane_pulse", away + 10)) >= 3,
                     "Pulse back after the outage", timeout=60, program=program)
    # One report at most: the relay's kept playlist and segments may carry a short outage whole
    # (on a slow machine the engine then never meets the failure).
    reports = [line for line in program.log().splitlines() if "lost the stream" in line]
    assert len(reports) <= 1, program.log()
    # A report names the station's own stream, not the loopback relay's path with its token.
    for report in reports:
        assert "orvane_pulse" in report and not re.search(r"/[0-9a-f]{32}/", report), report
    assert program.proc.poll() is None


if __name__ == "__main__":
    harness.skip_where_hlsdemux2_corrupts_the_heap("the broadcaster refuses connections for ten seconds")
    harness.run(test)
