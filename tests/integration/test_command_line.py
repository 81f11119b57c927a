#!/usr/bin/python3
"""The program's command line, as scripts use it: each option answers on standard output and
exits 0 with no bus, display or application object (the bus and display named here do not
exist, and the program would wait for or fail on them if it reached them); an unknown option or
a stray argument is one line on standard error and status 2. The commands for the running
program fail without a session bus (status 1), or with a bad argument before they look (2)."""
import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.environ.get("ORVANE_SOURCE_DIR") or os.path.abspath(os.path.join(HERE, "..", ".."))
BUILD = os.environ.get("ORVANE_BUILD_DIR") or os.path.join(SOURCE, "build")
PROGRAM = os.path.join(BUILD, "orvanemenu")
sys.path.insert(0, os.path.join(SOURCE, "tests", "fixtures", "broadcaster"))
from generate import read_catalogue  # noqa: E402

SETTING_VARIABLES = ("ORVANEMENU_STREAM_BASE_URL", "ORVANEMENU_REWIND_HOST_MARKER", "ORVANEMENU_UPDATE_FEED_URL",
                     "ORVANEMENU_AUDIO_SINK")


def run(args, config_home, env=None, stdout=subprocess.PIPE):
    full_env = {k: v for k, v in os.environ.items() if k not in SETTING_VARIABLES and k != "WAYLAND_DISPLAY"}
    full_env.update({"XDG_CONFIG_HOME": config_home, "DISPLAY": ":999",
                     "DBUS_SESSION_BUS_ADDRESS": "unix:path=" + os.path.join(config_home, "no-bus")})
    full_env.update(env or {})
    result = subprocess.run([PROGRAM] + args, env=full_env, stdout=stdout, stderr=subprocess.PIPE, timeout=20)
    out = result.stdout.decode() if result.stdout is not None else ""
    return result.returncode, out, result.stderr.decode()


def check_answers(config_home):
    code, out, err = run(["--version"], config_home)
    assert (code, err) == (0, ""), (code, err)
    assert out.startswith("orvanemenu ") and out.count("\n") == 1, out
    version = out.split()[1]
    assert all(part.isdigit() for part in version.split(".")), version

    for option in ("--help", "-h"):
        code, out, err = run([option], config_home)
        assert (code, err) == (0, ""), (option, code, err)
        assert out.startswith("Usage: orvanemenu"), out
        for named in ("--list-stations", "--print-settings", "--version", "defaults.json", "orvanemenu(1)", "--slot N",
                      "--play STATION", "--toggle", "--skip -15|+15", "--quit", "bindsym"):
            assert named in out, (named, out)

    code, out, err = run(["--list-stations"], config_home)
    assert (code, err) == (0, ""), (code, err)
    stations = json.loads(out)
    # The table the build writes for the demo broadcaster, which serves these stations.
    catalogue = read_catalogue(os.path.join(BUILD, "catalogue.json"))
    assert len(stations) == 53 == len(catalogue), len(stations)
    assert [(s["id"], s["name"]) for s in stations] == catalogue
    assert stations[0] == {"id": "orvane_pulse", "name": "Pulse", "color": "e4187a", "category": "national"}
    assert {s["category"] for s in stations} == {"national", "extra", "nations", "local"}
    assert stations[-1]["category"] == "local" and stations[6]["category"] == "extra"


def check_settings(config_home):
    # Nothing configured: every setting is its default.
    code, out, err = run(["--print-settings"], config_home)
    assert (code, err) == (0, ""), (code, err)
    assert json.loads(out) == {
        "streamBaseURL": {"value": "http://127.0.0.1:47600/hls/", "source": "default"},
        "rewindHostMarker": {"value": "localhost", "source": "default"},
        "updateFeedURL": {"value": "", "source": "default"},
        "audioSink": {"value": "", "source": "default"},
    }

    # The file, the environment over the file, and a rejected value reported on standard error.
    os.makedirs(os.path.join(config_home, "orvanemenu"))
    with open(os.path.join(config_home, "orvanemenu", "defaults.json"), "w") as f:
        json.dump({"streamBaseURL": "https://file.example.org/hls/", "audioSink": "alsasink",
                   "rewindHostMarker": "dvr.example.org"}, f)
    code, out, err = run(["--print-settings"], config_home,
                         env={"ORVANEMENU_AUDIO_SINK": "fakesink sync=true",
                              "ORVANEMENU_UPDATE_FEED_URL": "http://updates.example.org/feed.json"})
    assert code == 0, (code, err)
    assert json.loads(out) == {
        "streamBaseURL": {"value": "https://file.example.org/hls/", "source": "file"},
        "rewindHostMarker": {"value": "dvr.example.org", "source": "file"},
        "updateFeedURL": {"value": "", "source": "environment"},
        "audioSink": {"value": "fakesink sync=true", "source": "environment"},
    }
    assert len(err.splitlines()) == 1 and "ORVANEMENU_UPDATE_FEED_URL" in err, err


def check_refusals(config_home):
    for args in (["--bogus"], ["-x"], ["play"], ["--version", "extra"], ["--help", "--bogus"]):
        code, out, err = run(args, config_home)
        assert code == 2, (args, code, out, err)
        assert out == "", (args, out)
        assert len(err.splitlines()) == 1 and err.startswith("orvanemenu: "), (args, err)
        assert args[-1] in err, (args, err)

    # A bad command is refused before any bus is looked for; a good one needs the session bus, where
    # the running program takes it, and without one fails (status 1) rather than starting a program
    # that no later command could reach.
    for args in (["--slot", "6"], ["--play", "nowhere"], ["--skip", "5"], ["--slot"], ["--toggle", "x"]):
        code, out, err = run(args, config_home)
        assert (code, out) == (2, ""), (args, code, out, err)
        assert len(err.splitlines()) == 1 and err.startswith("orvanemenu: "), (args, err)
    for args in (["--slot", "1"], ["--play", "orvane_pulse"], ["--toggle"], ["--skip", "-15"], ["--quit"]):
        code, out, err = run(args, config_home)
        assert (code, out) == (1, ""), (args, code, out, err)
        assert len(err.splitlines()) == 1 and "session bus" in err, (args, err)

    # An answer that cannot be written is a failure, not a silent success.
    with open("/dev/full", "wb") as full:
        code, _, err = run(["--list-stations"], config_home, stdout=full)
    assert code == 1 and len(err.splitlines()) == 1, (code, err)


def main():
    with tempfile.TemporaryDirectory(prefix="orvane-cli-") as tmp:
        for check in (check_answers, check_settings, check_refusals):
            config_home = os.path.join(tmp, check.__name__)
            os.makedirs(config_home)
            check(config_home)
            # Answering writes nothing: no defaults file, no autostart entry.
            written = [os.path.join(d, f) for d, _, files in os.walk(config_home) for f in files]
            assert written in ([], [os.path.join(config_home, "orvanemenu", "defaults.json")]), written
    print("passed")


if __name__ == "__main__":
    main()
