"""Process control for the comparison: its temporary folder and GStreamer set-up, the session
(Xvfb, the tests' StatusNotifierWatcher, a dbus-monitor for registrations), the private
PulseAudio and its monitor, the demo broadcaster, the players it starts and the engine-alone
reference. Measurement is in figures.py, the printed table in report.py.
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "integration", "tray"))

import harness  # noqa: E402
from measure import Broadcaster, Registrations, SinkLog  # noqa: E402
from pulse import Monitor, PulseAudio  # noqa: E402
from players import AS_THE_PROGRAM, SINK, Orvane  # noqa: E402


def log(*parts):
    print("bench:", *parts, file=sys.stderr, flush=True)


def exit_reason(status):
    if status is None:
        return "running"
    if status < 0:
        return signal.Signals(-status).name
    return "exit status %d" % status


class Control:
    def __init__(self, args):
        self.args = args
        self.build = os.path.abspath(args.build)
        self.program = os.path.join(self.build, "orvanemenu")
        self.tmp = tempfile.mkdtemp(prefix="orvane-bench-")
        # VLC runs as nobody: it must reach its own folder and the PulseAudio socket in here.
        os.chmod(self.tmp, 0o711)
        self.reference_tool = os.path.join(self.build, "bench_playbin3_reference")
        # Every GStreamer player finds the benchmark sink, in a plugin registry of the benchmark's own.
        os.environ["GST_PLUGIN_PATH"] = os.path.join(self.build, "bench-gst-plugins")
        os.environ["GST_REGISTRY"] = os.path.join(self.tmp, "gst-registry.bin")
        os.environ["ORVANE_BENCH_SINK_LOG"] = os.path.join(self.tmp, "sink.log")
        self.sink = SinkLog(os.environ["ORVANE_BENCH_SINK_LOG"])
        self.session = harness.Session()
        self.results = {}
        self.silences = {}  # segment path: ms of silence at its head
        self.skipped = []

    # Set-up

    def start(self):
        self.display = self.session.start_xvfb()
        self.session.start_watcher()
        self.registrations = Registrations(self.tmp)
        self.pulse = PulseAudio(os.path.join(self.tmp, "pulse"))
        os.environ.update(self.pulse.env())
        self.monitor = Monitor(self.pulse)
        self.results["monitor_path"] = self.monitor.calibrate(self.pulse)
        log("starting the demo broadcaster (its first run makes the audio)")
        self.broadcaster = Broadcaster(self.tmp, self.build)
        self.broadcaster.warm()
        # Builds the registry once, so that no measured start pays for the plugin scan.
        subprocess.run(["gst-inspect-1.0", "orvanebenchsink"], stdout=subprocess.DEVNULL, check=True)
        self.stations = self.broadcaster.stations

    def close(self):
        if getattr(self, "broadcaster", None):
            self.broadcaster.close()
        self.session.close()
        if os.environ.get("ORVANE_BENCH_KEEP") and getattr(self, "monitor", None):
            self.monitor.save(os.path.join(self.tmp, "monitor.wav"))
        for part in ("monitor", "pulse", "registrations"):
            if getattr(self, part, None):
                getattr(self, part).close()
        os.environ.pop("PULSE_SERVER", None)
        # Whatever runs after this (the version queries) uses GStreamer as installed.
        for key in ("GST_PLUGIN_PATH", "GST_REGISTRY", "ORVANE_BENCH_SINK_LOG"):
            os.environ.pop(key, None)
        # Kept on request, with the broadcaster's request log, the sink's log and what the monitor
        # heard (monitor.wav), for a closer look.
        if os.environ.get("ORVANE_BENCH_KEEP"):
            log("kept " + self.tmp)
        else:
            shutil.rmtree(self.tmp, ignore_errors=True)

    def orvane(self, name):
        o = Orvane(self.session, self.program, self.display, self.broadcaster, name, sink=SINK)
        o.ready()
        return o

    def station_url(self, index):
        return self.broadcaster.master(self.stations[index % len(self.stations)])

    def variant_url(self, station):
        """The rewindable media playlist the program resolves a station's master playlist to."""
        return "http://localhost:%d/dvr/%s/main.m3u8" % (self.broadcaster.port, station)

    def reference(self, *args):
        """The engine-alone reference (bench_playbin3_reference), started now; read with reference_result."""
        tool = os.path.join(self.build, "bench_playbin3_reference")
        if not os.path.exists(tool):
            return None
        out = open(os.path.join(self.tmp, "reference-%s.out" % args[0]), "w+")
        return subprocess.Popen([tool] + [str(a) for a in args], stdout=out, stderr=subprocess.DEVNULL,
                                env=dict(os.environ, **AS_THE_PROGRAM)), out

    def reference_result(self, started, timeout):
        """{"points": [(count, rss MiB)], "done": bool, "status": exit status} of a reference run."""
        if started is None:
            return None
        proc, out = started
        try:
            proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
        out.seek(0)
        points, done = [], False
        for line in out:
            parts = line.split()
            if parts and parts[0] == "rss":
                points.append((int(parts[1]), int(parts[2]) / 1024))
            elif parts and parts[0] == "done":
                done = True
        out.close()
        return {"points": points, "done": done, "status": proc.returncode}
