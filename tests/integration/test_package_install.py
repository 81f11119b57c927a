#!/usr/bin/python3
"""The Debian package, made by CPack from this build, unpacked into a throw-away root: its
control fields name what the program needs at run time, lintian finds no error in it, and the
program installed from it answers --version, plays a station from the demo broadcaster, writes a
login item that starts the installed program, and finds its modules in its private folder.
"""
import glob
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "tray"))
import harness  # noqa: E402
from test_playback_program import segments  # noqa: E402

GSTREAMER_PLUGINS = ("gstreamer1.0-plugins-base", "gstreamer1.0-plugins-good", "gstreamer1.0-plugins-bad")


def run(argv, **kwargs):
    result = subprocess.run(argv, capture_output=True, text=True, timeout=300, **kwargs)
    assert result.returncode == 0, (argv, result.returncode, result.stdout, result.stderr)
    return result.stdout


def make_package(session):
    out = os.path.join(session.tmp, "package")
    run(["cpack", "-G", "DEB", "-B", out, "--config", os.path.join(harness.BUILD, "CPackConfig.cmake")],
        cwd=harness.BUILD)
    debs = glob.glob(os.path.join(out, "orvanemenu_*.deb"))
    assert len(debs) == 1, os.listdir(out)
    return debs[0]


def check_control(deb):
    field = lambda name: run(["dpkg-deb", "-f", deb, name]).strip()
    assert field("Package") == "orvanemenu"
    assert field("Section") == "sound"
    # Debian 13 renamed the libraries whose interfaces carry a time_t ("…t64"): the same library.
    depends = [d.strip().split(" ")[0].removesuffix("t64") for d in field("Depends").split(",")]
    # Computed from the program's libraries (Qt Widgets for the XEmbed module alone), and the
    # plugins it finds by name.
    for needed in ("libglib2.0-0", "libqt6widgets6", "libgstreamer1.0-0", "libxcb1", "libc6") + GSTREAMER_PLUGINS:
        assert needed in depends, (needed, depends)
    assert "fonts-noto-color-emoji" in field("Recommends")
    files = run(["dpkg-deb", "-c", deb])
    assert "./usr/share/man/man1/orvanemenu.1.gz" in files and "orvanemenu-symbolic.svg" in files, files


def check_lintian(deb):
    result = subprocess.run(["lintian", "--tag-display-limit", "0", deb], capture_output=True, text=True, timeout=300)
    errors = [line for line in result.stdout.splitlines() if line.startswith("E:")]
    assert not errors and result.returncode == 0, (result.returncode, result.stdout, result.stderr)


def playerctl_status():
    result = subprocess.run(["playerctl", "-p", "orvanemenu", "status"], capture_output=True, text=True,
                            timeout=harness.DEADLINE)
    return result.stdout.strip()


def start_and_play(session, broadcaster, start, installed):
    """Starts the program by `start` on the StatusNotifierItem path (a watcher must be running),
    checks that the process runs the program at `installed` (as this system sees it), and plays a
    station chosen from its menu through the modules of its private folder. Returns the program
    and its menu."""
    program = session.start_program(program=start, env=broadcaster.env())
    program.wait_registered()
    assert os.readlink("/proc/%d/exe" % program.pid) == installed
    _, menu = program.layout()
    program.click(menu.child("Harbour"))
    session.wait_for(lambda: len(segments(broadcaster.requests(), "orvane_harbour")) >= 3, "Harbour's segments",
                     program=program)
    session.wait_for(lambda: playerctl_status() == "Playing", "MPRIS status Playing", program=program)
    assert "cannot load" not in program.log(), program.log()
    return program, menu


def test(session):
    broadcaster = session.start_broadcaster()
    deb = make_package(session)
    check_control(deb)
    check_lintian(deb)

    root = os.path.join(session.tmp, "root")
    run(["dpkg-deb", "-x", deb, root])
    program_path = os.path.join(root, "usr", "bin", "orvanemenu")
    assert run([program_path, "--version"]).startswith("orvanemenu ")

    session.start_watcher()
    program, menu = start_and_play(session, broadcaster, program_path, program_path)

    # Its login item starts the installed program.
    entry = os.path.join(program.config_home, "autostart", "orvanemenu.desktop")
    program.click(menu.child("Launch at Login"))
    session.wait_for(lambda: os.path.exists(entry), "the autostart entry", program=program)
    with open(entry, encoding="utf-8") as f:
        assert 'Exec="%s"\n' % program_path in f.read()
    session.stop(program.proc)

    # On an X display with the XEmbed path forced, it loads its module from its private folder.
    display = session.start_xvfb()
    xembed = session.start_program(program=program_path, display=display, env={"ORVANEMENU_TRAY": "xembed"},
                                   name="xembed")
    module = glob.glob(os.path.join(root, "usr", "lib", "**", "orvanemenu", "orvanemenu-xembed.so"), recursive=True)
    assert len(module) == 1, module
    session.wait_for(lambda: module[0] in xembed.maps(), "the installed XEmbed module to be loaded", program=xembed)
    assert "cannot load" not in xembed.log(), xembed.log()


if __name__ == "__main__":
    harness.run(test)
