#!/usr/bin/python3
"""The program without its media engine and HTTP modules beside it: its status item still
registers, opening the menu says once, in one line each, which module is missing and what follows,
and choosing stations afterwards makes them current but plays nothing, without a crash and without
saying it again.
"""
import os
import shutil
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "tray"))
import harness  # noqa: E402
from harness import FLAG  # noqa: E402

REPORTS = ("cannot load the media engine", "cannot load the HTTP client")


def test(session):
    folder = os.path.join(session.tmp, "bare")
    os.makedirs(folder)
    shutil.copy2(harness.PROGRAM, folder)
    session.start_watcher()
    program = session.start_program(os.path.join(folder, "orvanemenu"))
    program.wait_registered()
    program.wait_label(FLAG)
    assert not any(report in program.log() for report in REPORTS), program.log()

    program.menu().AboutToShow(0)
    session.wait_for(lambda: all(report in program.log() for report in REPORTS), "both modules reported missing",
                     program=program)
    _, root = program.layout()
    program.click(root.child("Harbour"))
    program.wait_label(FLAG + " Harbour")
    program.click(root.child("Concert"))
    program.wait_label(FLAG + " Concert")
    assert program.proc.poll() is None, program.log()
    for report in REPORTS:
        lines = [line for line in program.log().splitlines() if report in line]
        assert len(lines) == 1 and lines[0].startswith("orvanemenu: ") and "orvanemenu-" in lines[0], program.log()


if __name__ == "__main__":
    harness.run(test)
