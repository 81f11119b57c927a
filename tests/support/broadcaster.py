#!/usr/bin/python3
"""Starts the local demo broadcaster and waits until it listens: the one way the tests, the
benchmarks and scripts/run.sh start it.

As a module:
    with Broadcaster(tmp_dir) as b:       # a free port; its log and output in tmp_dir
        b.env()                           # the settings that point the program at it
As a command (scripts/run.sh, the C++ tests), it stays in the foreground until stopped or until
the process that started it ends:
    broadcaster.py --port 47600 --ready-file F [--dir D] [broadcaster options…]
writes the port to F once the broadcaster listens, or exits 1 saying why it never did. Its log of
requests and its output go to D (a temporary folder by default).
"""

import argparse
import json
import os
import signal
import subprocess
import sys
import tempfile
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.abspath(os.path.join(HERE, "..", ".."))
SCRIPT = os.path.join(SOURCE, "tests", "fixtures", "broadcaster", "broadcaster.py")
# Its first run on a machine makes the audio, which takes minutes on a loaded machine.
DEADLINE = 600


class BroadcasterError(RuntimeError):
    pass


class Broadcaster:
    def __init__(self, tmp, port=0, args=(), deadline=DEADLINE, exit_with_parent=True, while_waiting=None):
        """Starts it and returns once it listens. `while_waiting` runs between looks (a test
        harness's event loop); BroadcasterError if it ends or the deadline passes first."""
        self.port_file = os.path.join(tmp, "broadcaster.port")
        self.log = os.path.join(tmp, "broadcaster.log")
        self.out = os.path.join(tmp, "broadcaster.out")
        if os.path.exists(self.port_file):
            os.unlink(self.port_file)
        argv = ["/usr/bin/python3", SCRIPT, "--port", str(port), "--port-file", self.port_file, "--log", self.log]
        if exit_with_parent:
            argv.append("--exit-with-parent")
        with open(self.out, "w") as out:
            self.proc = subprocess.Popen(argv + list(args), stdout=out, stderr=subprocess.STDOUT)
        try:
            self.port = self._wait(deadline, while_waiting)
        except BaseException:
            self.stop()
            raise
        self.base = "http://127.0.0.1:%d" % self.port

    def _wait(self, deadline, while_waiting):
        end = time.monotonic() + deadline
        while time.monotonic() < end:
            if os.path.exists(self.port_file):
                with open(self.port_file) as f:
                    text = f.read().strip()
                if text:
                    return int(text)
            if self.proc.poll() is not None:
                raise BroadcasterError("the broadcaster ended (status %s) before listening:\n%s"
                                       % (self.proc.returncode, self.output()))
            if while_waiting:
                while_waiting()
            time.sleep(0.05)
        raise BroadcasterError("the broadcaster did not listen within %d s:\n%s" % (deadline, self.output()))

    def output(self):
        try:
            with open(self.out, encoding="utf-8", errors="replace") as f:
                return f.read()[-4000:]
        except OSError:
            return ""

    def stream_base_url(self):
        return self.base + "/hls/"

    def env(self):
        """The settings that make the program play from here."""
        return {"ORVANEMENU_STREAM_BASE_URL": self.stream_base_url(), "ORVANEMENU_REWIND_HOST_MARKER": "localhost"}

    def get(self, path, timeout=30):
        with urllib.request.urlopen(self.base + path, timeout=timeout) as answer:
            return answer.read()

    def control(self, query):
        """Switches a failure mode at run time (see broadcaster.py)."""
        with urllib.request.urlopen("%s/control?%s" % (self.base, query), timeout=10) as answer:
            assert answer.status == 200

    def requests(self):
        """Every request logged so far, oldest first."""
        with open(self.log, encoding="utf-8") as f:
            return [e for e in (json.loads(line) for line in f if line.strip()) if "path" in e]

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--port", type=int, default=0, help="TCP port; 0 picks a free one (default)")
    p.add_argument("--ready-file", required=True, help="the port is written here once it listens")
    p.add_argument("--dir", help="where its log and output go (default: a temporary folder)")
    p.add_argument("--deadline", type=float, default=DEADLINE, help="seconds to wait for it (default %d)" % DEADLINE)
    args, rest = p.parse_known_args()
    stopping = []
    signal.signal(signal.SIGTERM, lambda *_: stopping.append(True))
    signal.signal(signal.SIGINT, lambda *_: stopping.append(True))
    parent = os.getppid()
    gone = lambda: stopping or os.getppid() != parent  # noqa: E731
    with tempfile.TemporaryDirectory(prefix="orvane-broadcaster-") as tmp:
        try:
            broadcaster = Broadcaster(args.dir or tmp, args.port, rest, args.deadline, exit_with_parent=True,
                                      while_waiting=lambda: gone() and sys.exit(1))
        except BroadcasterError as error:
            print(error, file=sys.stderr)
            return 1
        with broadcaster:
            partial = args.ready_file + ".partial"
            with open(partial, "w") as f:
                f.write("%d\n" % broadcaster.port)
            os.replace(partial, args.ready_file)
            print(broadcaster.output().strip(), flush=True)
            while not gone() and broadcaster.proc.poll() is None:
                time.sleep(0.2)
            if broadcaster.proc.poll() is not None and not gone():
                print("the broadcaster ended (status %s):\n%s" % (broadcaster.proc.returncode, broadcaster.output()),
                      file=sys.stderr)
                return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
