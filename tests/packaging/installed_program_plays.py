#!/usr/bin/python3
"""The program as `apt-get install ./orvanemenu_….deb` put it into another root (a fresh Debian
system holding that package and what it depends on, nothing else): started there, it shows its
item on this session's bus and plays a station chosen from its menu from the demo broadcaster.

    tests/packaging/installed_program_plays.py ROOT

ROOT is that system's folder as seen from here; its /tmp must be this system's /tmp, where the
session bus and the program's settings are. scripts/test-debian13.sh runs this.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "integration"))
sys.path.insert(0, os.path.join(HERE, "..", "integration", "tray"))
import harness  # noqa: E402
from test_package_install import start_and_play  # noqa: E402

ROOT = os.path.abspath(sys.argv[1])


def test(session):
    broadcaster = session.start_broadcaster()
    session.start_watcher()
    # The installed program, in its own system: chroot keeps the environment the harness sets.
    start = os.path.join(session.tmp, "installed-orvanemenu")
    with open(start, "w", encoding="utf-8") as f:
        f.write('#!/bin/sh\nexec chroot "%s" /usr/bin/orvanemenu "$@"\n' % ROOT)
    os.chmod(start, 0o755)
    program, _ = start_and_play(session, broadcaster, start, os.path.join(ROOT, "usr/bin/orvanemenu"))
    session.stop(program.proc)


if __name__ == "__main__":
    harness.run(test)
