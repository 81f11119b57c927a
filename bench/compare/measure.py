"""What the comparison reads from the system: /proc figures, the benchmark sink's log, the demo
broadcaster and its request log, and small statistics. All times are CLOCK_MONOTONIC nanoseconds
(Python's time.monotonic_ns() and the sink's clock_gettime read the same clock) unless a name says
otherwise; the broadcaster's log carries wall-clock seconds.
"""
import json
import os
import signal
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(SOURCE, "tests", "support"))
import broadcaster as launcher  # noqa: E402

CLOCK_TICK = os.sysconf("SC_CLK_TCK")


def now_ns():
    return time.monotonic_ns()


def stop_process(proc, sig=signal.SIGTERM, timeout=10):
    """Asks a process we started to end, by its pid; kills it if it has not within `timeout` s."""
    if proc.poll() is None:
        proc.send_signal(sig)
        try:
            proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def wait_until(condition, timeout, what, interval=0.005):
    """Polls `condition` until it returns something true; raises TimeoutError after `timeout` s."""
    deadline = time.monotonic() + timeout
    while True:
        result = condition()
        if result:
            return result
        if time.monotonic() >= deadline:
            raise TimeoutError("timed out after %.0f s waiting for %s" % (timeout, what))
        time.sleep(interval)


# /proc


def status(pid):
    """VmRSS and VmHWM in KiB and the thread count of a live process."""
    values = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            key, _, rest = line.partition(":")
            if key in ("VmRSS", "VmHWM", "Threads"):
                values[key] = int(rest.split()[0])
    return values


def cpu_seconds(pid):
    """User plus system time the process has used so far, all its threads."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # After the command name: state is field 3, utime 14 and stime 15 (1-based in proc(5)).
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICK


def thread_switches(pid):
    """{tid: (thread name, voluntary + involuntary context switches)}: each switch is a wake-up."""
    threads = {}
    task = "/proc/%d/task" % pid
    for tid in os.listdir(task):
        try:
            with open("%s/%s/comm" % (task, tid)) as f:
                name = f.read().strip()
            count = 0
            with open("%s/%s/status" % (task, tid)) as f:
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        count += int(line.split()[1])
            threads[int(tid)] = (name, count)
        except OSError:
            pass  # the thread ended between the listing and the read
    return threads


def wakeups(before, after, main_tid):
    """Switch counts per thread over a window: (main thread's, all threads', {name: count})."""
    per_name = {}
    for tid, (name, count) in after.items():
        delta = count - before.get(tid, (name, 0))[1]
        label = "main" if tid == main_tid else name
        per_name[label] = per_name.get(label, 0) + delta
    return per_name.get("main", 0), sum(per_name.values()), per_name


def smaps_rollup(pid):
    """Rss and Pss in KiB, from /proc/<pid>/smaps_rollup: Pss shares each shared page among the
    processes that map it, so libraries loaded by several players count once in all."""
    values = {}
    with open("/proc/%d/smaps_rollup" % pid) as f:
        for line in f:
            key, _, rest = line.partition(":")
            if key in ("Rss", "Pss"):
                values[key] = int(rest.split()[0])
    return values


# Registrations with the StatusNotifierWatcher, as seen on the bus


class Registrations:
    """dbus-monitor on the session bus for RegisterStatusNotifierItem calls: the moment an item
    announces itself, stamped by dbus-monitor as the call passes (wall clock, microseconds)."""

    def __init__(self, tmp):
        self.path = os.path.join(tmp, "registrations.log")
        self.out = open(self.path, "w")
        self.proc = subprocess.Popen(
            ["dbus-monitor", "--session",
             "type='method_call',interface='org.kde.StatusNotifierWatcher',member='RegisterStatusNotifierItem'"],
            stdout=self.out, stderr=subprocess.DEVNULL)
        time.sleep(0.5)  # dbus-monitor has set its match rule by then

    def calls(self):
        """[(wall time, sender unique name)] of every registration so far."""
        found = []
        with open(self.path) as f:
            for line in f:
                if line.startswith("method call") and "member=RegisterStatusNotifierItem" in line:
                    fields = dict(part.split("=", 1) for part in line.split() if "=" in part)
                    found.append((float(fields["time"]), fields["sender"]))
        return found

    def wait(self, sender, timeout=30):
        """Wall time of `sender`'s registration."""
        return wait_until(lambda: next((t for t, s in self.calls() if s == sender), None), timeout,
                          "the registration of %s" % sender, 0.05)

    def close(self):
        stop_process(self.proc)
        self.out.close()


# The benchmark sink's log


class SinkLog:
    """Lines written by orvanebenchsink (bench/compare/benchsink.cpp), read as they arrive."""

    def __init__(self, path):
        self.path = path
        open(path, "w").close()
        self.offset = 0
        self.events = []
        self._partial = ""

    def poll(self):
        with open(self.path) as f:
            f.seek(self.offset)
            data = f.read()
            self.offset = f.tell()
        data = self._partial + data
        lines = data.split("\n")
        self._partial = lines.pop()
        for line in lines:
            parts = line.split()
            if len(parts) == 6:
                self.events.append({"pid": int(parts[0]), "event": parts[1], "t": int(parts[2]),
                                    "time": int(parts[3]), "before": int(parts[4]), "element": parts[5]})
        return self.events

    def find(self, pid, event="render", after=0, element=None, exclude=()):
        for e in self.poll():
            if (e["pid"] == pid and e["event"] == event and e["t"] >= after
                    and (element is None or e["element"] == element) and e["element"] not in exclude):
                return e
        return None

    def wait(self, pid, event="render", after=0, element=None, exclude=(), timeout=20.0):
        return wait_until(lambda: self.find(pid, event, after, element, exclude), timeout,
                          "%s of pid %d in the sink log" % (event, pid))


# The demo broadcaster


class Broadcaster(launcher.Broadcaster):
    """The demo broadcaster serving the stations of the program built in `build`."""

    def __init__(self, tmp, build):
        super().__init__(tmp, args=("--catalogue", os.path.join(build, "catalogue.json")))
        info = json.loads(self.get("/status"))
        self.stations = info["stations"]
        self.segment_seconds = info["segment_seconds"]

    def master(self, station):
        return "%s/hls/%s.m3u8" % (self.base, station)

    def warm(self):
        """Asks once for every station's playlists and a segment, so that the server's own first-time
        work for a station falls on nobody's measurement."""
        edge = json.loads(self.get("/status"))["live_edge"]
        for station in self.stations:
            self.get("/hls/%s.m3u8" % station)
            self.get("/dvr/%s/main.m3u8" % station)
            self.get("/dvr/%s/main/%d.ts" % (station, edge - 2))

    def requests(self, since_wall=0.0):
        entries = []
        with open(self.log) as f:
            for line in f:
                try:
                    entry = json.loads(line)
                except ValueError:
                    continue
                if entry.get("t", 0) >= since_wall and "path" in entry:
                    entries.append(entry)
        return entries

    def first_request(self, since_wall, kind=None):
        """Wall-clock time of the first request (of `kind`: master, playlist, segment) since then."""
        for entry in self.requests(since_wall):
            if kind is None or entry.get("kind") == kind:
                return entry
        return None

    def close(self):
        self.stop()


# Statistics


def spread(values):
    """(min, median, max) of the values, or None when there are none."""
    values = [v for v in values if v is not None]
    if not values:
        return None
    return min(values), statistics.median(values), max(values)


def ratio(ours, reference):
    if not ours or not reference or reference[1] == 0:
        return None
    return ours[1] / reference[1]
