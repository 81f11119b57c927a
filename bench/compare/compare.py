#!/usr/bin/python3
"""Measures OrvaneMenu against the players people would use instead, on this machine, in one run,
against the local demo broadcaster, and prints a table. Run it through bench/run.sh, which builds
what it needs and starts this inside a session bus of its own. It asserts nothing.

Figures, each over --runs runs (min / median / max) beside a reference measured in the same run:
  1 time to first audio          menu click (dbusmenu Event) -> first buffer rendered by the sink;
                                 bare playbin3 and mpv from process start
  2 skip                         MPRIS Seek(-15 s) -> first buffer rendered at the new position;
                                 mpv `seek -15` over its IPC socket
  3 memory                       VmRSS / VmHWM 5 s after start (idle) and after 30 s of playing;
                                 Goodvibes and mpv alike
  4 CPU                          user + system over 30 s of playing, as a share of one core, beside
                                 bare playbin3 and mpv; context switches per thread over 30 s idle
  5 menu rebuild                 bench/menu's Google Benchmark
  6 growth                       VmRSS after 1,000 station switches and 10,000 skips, against the
                                 value after the first switch
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "integration", "tray"))

import harness  # noqa: E402
from measure import (Broadcaster, SinkLog, cpu_seconds, now_ns, ratio, spread, status,  # noqa: E402
                     thread_switches, wakeups)
from players import AS_THE_PROGRAM, Goodvibes, GstLaunch, Mpv, Orvane  # noqa: E402

MS = 1e6  # nanoseconds per millisecond


def log(*parts):
    print("bench:", *parts, file=sys.stderr, flush=True)


def sleep_until(t_ns):
    delay = (t_ns - now_ns()) / 1e9
    if delay > 0:
        time.sleep(delay)


class Bench:
    def __init__(self, args):
        self.args = args
        self.build = os.path.abspath(args.build)
        self.program = os.path.join(self.build, "orvanemenu")
        self.tmp = tempfile.mkdtemp(prefix="orvane-bench-")
        # Every GStreamer player finds the benchmark sink, in a plugin registry of the benchmark's own.
        os.environ["GST_PLUGIN_PATH"] = os.path.join(self.build, "bench-gst-plugins")
        os.environ["GST_REGISTRY"] = os.path.join(self.tmp, "gst-registry.bin")
        os.environ["ORVANE_BENCH_SINK_LOG"] = os.path.join(self.tmp, "sink.log")
        self.sink = SinkLog(os.environ["ORVANE_BENCH_SINK_LOG"])
        self.session = harness.Session()
        self.results = {}
        self.skipped = []

    # Set-up

    def start(self):
        self.display = self.session.start_xvfb()
        self.session.start_watcher()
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
        # Whatever runs after this (the version queries) uses GStreamer as installed.
        for key in ("GST_PLUGIN_PATH", "GST_REGISTRY", "ORVANE_BENCH_SINK_LOG"):
            os.environ.pop(key, None)
        # Kept on request, with the broadcaster's request log and the sink's log, for a closer look.
        if os.environ.get("ORVANE_BENCH_KEEP"):
            log("kept " + self.tmp)
        else:
            shutil.rmtree(self.tmp, ignore_errors=True)

    def orvane(self, name):
        o = Orvane(self.session, self.program, self.display, self.broadcaster, name)
        o.ready()
        return o

    def station_url(self, index):
        return self.broadcaster.master(self.stations[index % len(self.stations)])

    # 1 and 2: latency

    def orvane_latency_run(self, i, record=True):
        """A fresh program: a station it has not played, a switch to another, a skip back and forward."""
        o = self.orvane("latency-%d" % i)
        try:
            time.sleep(self.args.settle)
            entries = o.stations()
            labels = sorted(entries)
            first, second = labels[(2 * i) % len(labels)], labels[(2 * i + 1) % len(labels)]
            wall = time.time()
            t0 = o.click(entries[first])
            played = self.sink.wait(o.pid, after=t0)
            prerolled = self.sink.find(o.pid, "preroll", after=t0, element=played["element"])
            steps = self.request_steps(wall)
            time.sleep(self.args.listen)
            entries = o.stations()
            wall = time.time()
            t1 = o.click(entries[second])
            switched = self.sink.wait(o.pid, after=t1, exclude=(played["element"],))
            switch_preroll = self.sink.find(o.pid, "preroll", after=t1, element=switched["element"])
            switch_steps = self.request_steps(wall)
            time.sleep(self.args.listen)
            t2 = o.seek(-15_000_000)
            back = self.sink.wait(o.pid, after=t2, element=switched["element"])
            back_preroll = self.sink.find(o.pid, "preroll", after=t2, element=switched["element"])
            time.sleep(2)
            t3 = o.seek(15_000_000)
            forward = self.sink.wait(o.pid, after=t3, element=switched["element"])
        finally:
            o.close()
        if record:
            r = self.results
            r.setdefault("orvane_first", []).append((played["t"] - t0) / MS)
            r.setdefault("orvane_first_preroll", []).append((prerolled["t"] - t0) / MS if prerolled else None)
            for key, value in steps.items():
                r.setdefault("orvane_first_" + key, []).append(value)
            r.setdefault("orvane_switch", []).append((switched["t"] - t1) / MS)
            r.setdefault("orvane_switch_preroll", []).append(
                (switch_preroll["t"] - t1) / MS if switch_preroll else None)
            for key, value in switch_steps.items():
                r.setdefault("orvane_switch_" + key, []).append(value)
            r.setdefault("orvane_skip_back", []).append((back["t"] - t2) / MS)
            r.setdefault("orvane_skip_back_preroll", []).append(
                (back_preroll["t"] - t2) / MS if back_preroll else None)
            r.setdefault("orvane_skip_back_moved", []).append(moved(back))
            r.setdefault("orvane_skip_forward", []).append((forward["t"] - t3) / MS)
            r.setdefault("orvane_skip_forward_moved", []).append(moved(forward))

    def request_steps(self, since_wall):
        """Milliseconds from `since_wall` to the first master, media playlist and segment request."""
        steps = {}
        for kind in ("master", "playlist", "segment"):
            entry = self.broadcaster.first_request(since_wall, kind)
            steps[kind] = (entry["t"] - since_wall) * 1000 if entry else None
        return steps

    def variant_url(self, station):
        """The rewindable media playlist the program resolves a station's master playlist to."""
        return "http://localhost:%d/dvr/%s/main.m3u8" % (self.broadcaster.port, station)

    def gst_latency_run(self, i, record=True, variant=False, faad=False):
        """Bare playbin3 from process start; on the program's media playlist or on the master playlist,
        with the program's AAC decoder or GStreamer's default one."""
        station = self.stations[(10 + 3 * i + variant + faad) % len(self.stations)]
        g = GstLaunch(self.variant_url(station) if variant else self.broadcaster.master(station),
                      AS_THE_PROGRAM if faad else None)
        prefix = ("gstf" if faad else "gstv" if variant else "gst") + "_first"
        try:
            played = self.sink.wait(g.pid, after=g.t_start)
            prerolled = self.sink.find(g.pid, "preroll", after=g.t_start)
            steps = self.request_steps(g.wall_start)
        finally:
            g.close()
        if record:
            r = self.results
            r.setdefault(prefix, []).append((played["t"] - g.t_start) / MS)
            r.setdefault(prefix + "_preroll", []).append((prerolled["t"] - g.t_start) / MS if prerolled else None)
            for key, value in steps.items():
                r.setdefault(prefix + "_" + key, []).append(value)

    def mpv_latency_run(self, i, record=True):
        m = Mpv(self.tmp, "mpv-latency-%d" % i, self.station_url(20 + i))
        try:
            played = m.wait_event("playback-restart")
            steps = self.request_steps(m.wall_start)
            time.sleep(self.args.listen)
            before = m.command("get_property", "time-pos")
            t_seek, _ = m.send("seek", -15)
            sought = m.wait_event("playback-restart", after=t_seek)
            after = m.command("get_property", "time-pos")
            seekable = m.command("get_property", "seekable")
        finally:
            m.close()
        if record:
            r = self.results
            r.setdefault("mpv_first", []).append((played - m.t_start) / MS)
            for key, value in steps.items():
                r.setdefault("mpv_first_" + key, []).append(value)
            r.setdefault("mpv_skip_back", []).append((sought - t_seek) / MS)
            r.setdefault("mpv_skip_back_moved", []).append(
                after - before if isinstance(after, (int, float)) and isinstance(before, (int, float)) else None)
            r.setdefault("mpv_seekable", []).append(seekable)

    def latency(self):
        log("time to first audio and skips: a warm-up round, then %d runs" % self.args.runs)
        self.orvane_latency_run(99, record=False)
        self.gst_latency_run(99, record=False, variant=True, faad=True)
        self.gst_latency_run(99, record=False, variant=True)
        self.mpv_latency_run(99, record=False)
        for i in range(self.args.runs):
            # Interleaved, so that a busy moment on the machine falls on every player alike.
            self.orvane_latency_run(i)
            self.gst_latency_run(i, variant=True, faad=True)
            self.gst_latency_run(i, variant=True)
            self.gst_latency_run(i)
            self.mpv_latency_run(i)
            r = self.results
            log("  run %d: OrvaneMenu %.0f ms (switch %.0f, skip %.0f); playbin3 %.0f ms (default decoder %.0f, "
                "master playlist %.0f); mpv %.0f ms" % (
                    i + 1, r["orvane_first"][-1], r["orvane_switch"][-1], r["orvane_skip_back"][-1],
                    r["gstf_first"][-1], r["gstv_first"][-1], r["gst_first"][-1], r["mpv_first"][-1]))

    # 3 and 4: memory and CPU

    def resources_round(self, i):
        """All players side by side: idle, then playing the same station."""
        r = self.results
        window = self.args.window
        o = Orvane(self.session, self.program, self.display, self.broadcaster, "resources-%d" % i)
        gv = Goodvibes(self.session, self.tmp, self.display, "goodvibes-%d" % i)
        m = Mpv(self.tmp, "mpv-resources-%d" % i)
        procs = {"orvane": o, "goodvibes": gv, "mpv": m}
        gl = gd = None
        try:
            o.ready()
            gv.ready()
            # Idle: 5 s after each one's start, then a window with nothing asked of them.
            for name, p in procs.items():
                sleep_until(p.t_start + int(self.args.idle_after * 1e9))
                s = status(p.pid)
                r.setdefault(name + "_idle_rss", []).append(s["VmRSS"] / 1024)
                r.setdefault(name + "_idle_hwm", []).append(s["VmHWM"] / 1024)
            before = {name: thread_switches(p.pid) for name, p in procs.items()}
            cpu_before = {name: cpu_seconds(p.pid) for name, p in procs.items()}
            time.sleep(window)
            for name, p in procs.items():
                main, total, per_thread = wakeups(before[name], thread_switches(p.pid), p.pid)
                r.setdefault(name + "_idle_wakeups_main", []).append(main / window)
                r.setdefault(name + "_idle_wakeups_all", []).append(total / window)
                r.setdefault(name + "_idle_cpu", []).append((cpu_seconds(p.pid) - cpu_before[name]) / window * 100)
                r.setdefault(name + "_idle_threads", []).append(per_thread)

            # Playing: the program first, from its menu; the others are given the station it chose.
            wall = time.time()
            entries = o.stations()
            t0 = o.click(entries[sorted(entries)[(7 * i + 3) % len(entries)]])
            self.sink.wait(o.pid, after=t0)
            master = self.broadcaster.first_request(wall, "master")
            station = master["path"].rsplit("/", 1)[1][: -len(".m3u8")]
            url = self.broadcaster.master(station)
            gv.open_uri(url)
            t_mpv, _ = m.send("loadfile", url)
            # The engine alone on the very playlist the program plays: built like the program, and as is.
            gl = GstLaunch(self.variant_url(station), AS_THE_PROGRAM)
            procs["gst"] = gl
            gd = GstLaunch(self.variant_url(station))
            procs["gstd"] = gd
            self.sink.wait(gv.pid, after=t0)
            self.sink.wait(gl.pid, after=t0)
            self.sink.wait(gd.pid, after=t0)
            m.wait_event("playback-restart", after=t_mpv)
            # Past everyone's start-up burst.
            time.sleep(2)
            cpu_before = {name: cpu_seconds(p.pid) for name, p in procs.items()}
            t_cpu = time.monotonic()
            time.sleep(window)
            elapsed = time.monotonic() - t_cpu
            for name, p in procs.items():
                r.setdefault(name + "_play_cpu", []).append((cpu_seconds(p.pid) - cpu_before[name]) / elapsed * 100)
                s = status(p.pid)
                r.setdefault(name + "_play_rss", []).append(s["VmRSS"] / 1024)
                r.setdefault(name + "_play_hwm", []).append(s["VmHWM"] / 1024)
                r.setdefault(name + "_play_threads_count", []).append(s["Threads"])
        finally:
            for p in (gd, gl, m, gv, o):
                if p is not None:
                    p.close()

    def resources(self):
        log("memory and CPU: %d rounds of %.0f s idle and %.0f s playing, all players side by side" % (
            self.args.runs, self.args.window, self.args.window))
        for i in range(self.args.runs):
            self.resources_round(i)
            r = self.results
            log("  round %d: RSS playing OrvaneMenu %.1f MiB, Goodvibes %.1f, mpv %.1f; CPU %.2f%% vs playbin3 %.2f%%"
                % (i + 1, r["orvane_play_rss"][-1], r["goodvibes_play_rss"][-1], r["mpv_play_rss"][-1],
                   r["orvane_play_cpu"][-1], r["gst_play_cpu"][-1]))

    # 5: menu rebuild

    def menu(self):
        binary = os.path.join(self.build, "bench_menu_rebuild")
        script = os.path.join(harness.SOURCE, "bench", "menu", "run_rebuild.sh")
        if not (os.path.exists(binary) and os.path.exists(script)):
            self.skipped.append("menu rebuild: bench/menu (bench_menu_rebuild) is not built")
            return
        log("menu rebuild: bench/menu's Google Benchmark, %d repetitions" % self.args.runs)
        out = os.path.join(self.tmp, "menu.json")
        # Google Benchmark reads its flags from BENCHMARK_* as well; run_rebuild.sh is used as is.
        env = dict(os.environ, BENCHMARK_OUT=out, BENCHMARK_OUT_FORMAT="json",
                   BENCHMARK_REPETITIONS=str(self.args.runs), BENCHMARK_MIN_TIME=str(self.args.menu_min_time))
        done = subprocess.run([script, self.build], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                              text=True, timeout=600)
        if done.returncode != 0 or not os.path.exists(out):
            self.skipped.append("menu rebuild: bench/menu/run_rebuild.sh failed: " + done.stderr.strip()[-300:])
            return
        with open(out) as f:
            report = json.load(f)
        for b in report["benchmarks"]:
            if b.get("run_type") != "iteration":
                continue
            scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3}[b["time_unit"]]
            key = "menu_" + b["run_name"]
            self.results.setdefault(key + "_real", []).append(b["real_time"] * scale)
            self.results.setdefault(key + "_cpu", []).append(b["cpu_time"] * scale)
            if "allocs" in b:
                self.results.setdefault(key + "_allocs", []).append(b["allocs"])

    # The GStreamer player alone, in-process (bench/playback)

    def playback(self):
        script = os.path.join(harness.SOURCE, "bench", "playback", "run.sh")
        if not os.path.exists(script):
            self.skipped.append("the player alone: bench/playback/run.sh is not there")
            return
        log("the GStreamer player alone: bench/playback, %d runs, a %.0f s window" % (self.args.runs,
                                                                                       self.args.window))
        env = dict(os.environ, ORVANE_BENCH_BUILD_DIR=self.build)
        for key in ("GST_PLUGIN_PATH", "GST_REGISTRY", "ORVANE_BENCH_SINK_LOG"):
            env.pop(key, None)
        done = subprocess.run([script, "--runs", str(self.args.runs), "--window", str(int(self.args.window))],
                              env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=900)
        if done.returncode != 0:
            self.skipped.append("the player alone: bench/playback/run.sh failed: " + done.stderr.strip()[-300:])
            return
        self.playback_output = done.stdout.rstrip()

    # 6: growth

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

    def growth(self):
        switches, skips = self.args.switches, self.args.skips
        log("growth: %d station switches, then %d skips, in one process; the engine alone alongside" % (
            switches, skips))
        o = self.orvane("growth")
        r = self.results
        try:
            time.sleep(self.args.settle)
            labels = sorted(o.stations())
            current = None

            def switch_to(label):
                nonlocal current
                t = o.click(o.stations()[label])
                try:
                    current = self.sink.wait(o.pid, after=t, exclude=(current,) if current else (), timeout=20)[
                        "element"]
                except TimeoutError:
                    r["growth_missed"] = r.get("growth_missed", 0) + 1
                    current = None

            def sample(tag, settle=2):
                time.sleep(settle)
                s = status(o.pid)
                r.setdefault("growth_points", []).append((tag, s["VmRSS"] / 1024, s["VmHWM"] / 1024, s["Threads"]))
                return s["VmRSS"] / 1024

            # `current` names the sink element now playing, so each wait is for the next player's audio.
            switch_to(labels[0])
            switch_to(labels[1])
            base = sample("after the first switch")
            # The same number of streams opened by the engine alone, in its own process, meanwhile.
            urls = [self.variant_url(station) for station in self.stations]
            reference = self.reference("switch", switches + 2, *urls)
            t_start = time.monotonic()
            for k in range(switches):
                switch_to(labels[(k + 2) % len(labels)])
                if (k + 1) % max(1, switches // 4) == 0 and k + 1 < switches:
                    sample("after %d switches" % (k + 1), 0)
                    log("  %d switches, %.0f s" % (k + 1, time.monotonic() - t_start))
            r["growth_switch_seconds"] = time.monotonic() - t_start
            after_switches = sample("after %d switches" % switches)
            r["growth_switches"] = after_switches - base
            r["growth_base"] = base
            r["growth_reference_switches"] = self.reference_result(reference, 600)

            # Skips as fast as MPRIS delivers them: back and forward 15 s in turn.
            reference = self.reference("skip", skips, self.variant_url(self.stations[5]))
            t_start = now_ns()
            done = 0
            last = after_switches
            try:
                for k in range(skips):
                    o.seek(-15_000_000 if k % 2 == 0 else 15_000_000)
                    done = k + 1
                    if done % max(1, skips // 20) == 0:
                        last = status(o.pid)["VmRSS"] / 1024
            except Exception as error:  # the program went away under the skips
                r["growth_skip_failure"] = "%s after %d skips" % (
                    "the program crashed (%s)" % exit_reason(o.program.proc.poll())
                    if o.program.proc.poll() is not None else str(error).split(":")[0], done)
            r["growth_skip_seconds"] = (now_ns() - t_start) / 1e9
            r["growth_skips_done"] = done
            heard = [e for e in self.sink.poll() if e["pid"] == o.pid and e["event"] == "render" and e["t"] >= t_start]
            r["growth_skips_heard"] = len(heard)
            if "growth_skip_failure" not in r:
                try:
                    self.sink.wait(o.pid, after=now_ns() - int(1e9), timeout=20)
                    r["growth_playing_after_skips"] = True
                except TimeoutError:
                    r["growth_playing_after_skips"] = False
                last = sample("after %d skips" % done)
            r["growth_skips"] = last - after_switches
            r["growth_reference_skips"] = self.reference_result(reference, 600)
        finally:
            o.close()

    # Report

    def table(self):
        r = self.results
        rows = []
        runs = self.args.runs

        def fmt(values, unit, digits=0):
            s = spread(values) if isinstance(values, list) else None
            if not s:
                return "—"
            return "%s / %s / %s %s" % tuple([("%." + str(digits) + "f") % v for v in s] + [unit])

        def row(figure, player, key, unit, digits=0, reference=None, target="", verdict=None):
            values = r.get(key)
            ref = r.get(reference) if reference else None
            x = ratio(spread(values or []), spread(ref or [])) if reference else None
            rows.append((figure, player, fmt(values, unit, digits), "%.2f×" % x if x is not None else "",
                         target, verdict(x, spread(values or [])) if verdict and values else ""))

        def at_most(limit):
            return lambda x, s: ("met" if x <= limit else "NOT met") if x is not None else ""

        def below(limit):
            return lambda x, s: ("met" if s[1] <= limit else "NOT met") if s else ""

        if "orvane_first" in r:
            f = "Time to first audio, station not played before in the process"
            row(f, "OrvaneMenu (menu click → sink)", "orvane_first", "ms", 0, "gstf_first", "≤ 1.1× playbin3",
                at_most(1.1))
            row(f, "bare playbin3, the program's playlist and decoder (process start → sink)", "gstf_first", "ms", 0,
                "gstf_first")
            row(f, "bare playbin3, the program's playlist, default decoder (avdec_aac)", "gstv_first", "ms", 0,
                "gstf_first")
            row(f, "bare playbin3, the station's master playlist, default decoder", "gst_first", "ms", 0,
                "gstf_first")
            row(f, "mpv, the master playlist (process start → playback-restart)", "mpv_first", "ms", 0,
                "gstf_first")
            f = "Time to first audio, switch between two stations"
            row(f, "OrvaneMenu (menu click → sink)", "orvane_switch", "ms", 0, "gstf_first", "≤ 1.1× playbin3",
                at_most(1.1))
            f = "Skip back 15 s, to audio at the new position"
            row(f, "OrvaneMenu (MPRIS Seek → sink)", "orvane_skip_back", "ms", 0, None, "≤ 150 ms", below(150))
            row(f, "  moved by", "orvane_skip_back_moved", "s", 1)
            row(f, "mpv (IPC seek -15 → playback-restart)", "mpv_skip_back", "ms", 0, None)
            row(f, "  moved by", "mpv_skip_back_moved", "s", 1)
            f = "Skip forward 15 s, to audio at the new position"
            row(f, "OrvaneMenu (MPRIS Seek → sink)", "orvane_skip_forward", "ms", 0, None, "≤ 150 ms", below(150))
            row(f, "  moved by", "orvane_skip_forward_moved", "s", 1)
        if "orvane_play_rss" in r:
            w = self.args.window
            f = "Memory idle, %g s after start (VmRSS)" % self.args.idle_after
            row(f, "OrvaneMenu (tray, no station)", "orvane_idle_rss", "MiB", 1, "goodvibes_idle_rss")
            row(f, "Goodvibes (window, no station)", "goodvibes_idle_rss", "MiB", 1, "goodvibes_idle_rss")
            row(f, "mpv --idle", "mpv_idle_rss", "MiB", 1, "goodvibes_idle_rss")
            f = "Memory idle, %g s after start (VmHWM)" % self.args.idle_after
            row(f, "OrvaneMenu", "orvane_idle_hwm", "MiB", 1, "goodvibes_idle_hwm")
            row(f, "Goodvibes", "goodvibes_idle_hwm", "MiB", 1, "goodvibes_idle_hwm")
            row(f, "mpv --idle", "mpv_idle_hwm", "MiB", 1, "goodvibes_idle_hwm")
            f = "Memory after %g s of playing (VmRSS)" % w
            row(f, "OrvaneMenu", "orvane_play_rss", "MiB", 1, "goodvibes_play_rss", "≤ 0.7× Goodvibes", at_most(0.7))
            row(f, "Goodvibes", "goodvibes_play_rss", "MiB", 1, "goodvibes_play_rss")
            row(f, "mpv", "mpv_play_rss", "MiB", 1, "goodvibes_play_rss")
            row(f, "bare playbin3 (the program's decoder)", "gst_play_rss", "MiB", 1, "goodvibes_play_rss")
            row(f, "bare playbin3 (default decoder)", "gstd_play_rss", "MiB", 1, "goodvibes_play_rss")
            f = "Memory after %g s of playing (VmHWM)" % w
            row(f, "OrvaneMenu", "orvane_play_hwm", "MiB", 1, "goodvibes_play_hwm")
            row(f, "Goodvibes", "goodvibes_play_hwm", "MiB", 1, "goodvibes_play_hwm")
            row(f, "mpv", "mpv_play_hwm", "MiB", 1, "goodvibes_play_hwm")
            row(f, "bare playbin3 (the program's decoder)", "gst_play_hwm", "MiB", 1, "goodvibes_play_hwm")
            row(f, "bare playbin3 (default decoder)", "gstd_play_hwm", "MiB", 1, "goodvibes_play_hwm")
            f = "CPU over %g s of playing (user + system, %% of one core)" % w
            row(f, "OrvaneMenu", "orvane_play_cpu", "%", 2, "gst_play_cpu", "≤ 1.1× playbin3", at_most(1.1))
            row(f, "bare playbin3 (the program's playlist and decoder)", "gst_play_cpu", "%", 2, "gst_play_cpu")
            row(f, "bare playbin3 (default decoder)", "gstd_play_cpu", "%", 2, "gst_play_cpu")
            row(f, "mpv", "mpv_play_cpu", "%", 2, "gst_play_cpu")
            row(f, "Goodvibes", "goodvibes_play_cpu", "%", 2, "gst_play_cpu")
            f = "Wake-ups while idle (context switches per second over %g s)" % w
            row(f, "OrvaneMenu, main thread", "orvane_idle_wakeups_main", "/s", 2, None, "none from our code",
                lambda x, s: "met" if s[2] == 0 else "NOT met")
            row(f, "OrvaneMenu, all threads", "orvane_idle_wakeups_all", "/s", 2)
            row(f, "Goodvibes, all threads", "goodvibes_idle_wakeups_all", "/s", 2)
            row(f, "mpv --idle, all threads", "mpv_idle_wakeups_all", "/s", 2)
        if "menu_BM_MenuRebuildAndExport_real" in r:
            f = "Menu rebuild, 342 entries (bench/menu, wall time per rebuild)"
            row(f, "model + dbusmenu export", "menu_BM_MenuRebuildAndExport_real", "µs", 0, None, "< 2 ms",
                below(2000))
            row(f, "  heap allocations", "menu_BM_MenuRebuildAndExport_allocs", "", 0)
            row(f, "model only", "menu_BM_MenuModelRebuild_real", "µs", 0)
            row(f, "  heap allocations", "menu_BM_MenuModelRebuild_allocs", "", 0)
            row(f, "a panel's GetLayout of the whole menu", "menu_BM_WholeLayoutReply_real", "µs", 0)
            row(f, "  heap allocations", "menu_BM_WholeLayoutReply_allocs", "", 0)
        if "growth_switches" in r:
            f = "Growth of VmRSS against the value after the first switch (%.1f MiB)" % r["growth_base"]
            ref = r.get("growth_reference_switches")
            ref_growth = reference_growth(ref)
            rows.append((f, "OrvaneMenu, %d station switches (menu clicks, each to audio)" % self.args.switches,
                         "%+.1f MiB" % r["growth_switches"],
                         "%.2f×" % (r["growth_switches"] / ref_growth) if ref_growth else "", "≤ 5 MB",
                         "met" if r["growth_switches"] * 1.048576 <= 5 else "NOT met"))
            rows.append((f, "bare playbin3, as many streams opened in one process",
                         "%+.1f MiB" % ref_growth if ref_growth is not None else describe_reference(ref), "1.00×"
                         if ref_growth else "", "", ""))
            if "growth_skip_failure" in r:
                value = "%s; %+.1f MiB until then" % (r["growth_skip_failure"], r["growth_skips"])
            else:
                value = "%+.1f MiB" % r["growth_skips"]
            rows.append((f, "OrvaneMenu, then %d skips (MPRIS Seek ±15 s, tight loop)" % self.args.skips, value, "",
                         "", ""))
            ref = r.get("growth_reference_skips")
            rows.append((f, "bare playbin3, %d flushing seeks ±15 s back to back" % self.args.skips,
                         describe_reference(ref, seeks=True), "", "", ""))

        print()
        print("| Figure | Player | min / median / max (%d runs) | ratio of medians | target | |" % runs)
        print("|---|---|---|---|---|---|")
        last = None
        for figure, player, value, x, target, verdict in rows:
            print("| %s | %s | %s | %s | %s | %s |" % (figure if figure != last else "", player, value, x, target,
                                                     verdict))
            last = figure
        print()
        print("Ratios are of medians, against the reference of each group measured in the same run: bare "
              "playbin3 (gst-launch-1.0) on the media playlist the program plays, with the AAC decoder the program "
              "chooses (faad), for time, CPU and growth; Goodvibes for memory.")
        for line in self.details():
            print(line)
        if getattr(self, "playback_output", None):
            print()
            print("The GStreamer player alone, in-process (bench/playback/run.sh, its own broadcaster):")
            print()
            print("```")
            print(self.playback_output)
            print("```")
        for line in self.skipped:
            print("Skipped: " + line)

    def details(self):
        r = self.results
        lines = []

        def med(key):
            s = spread(r.get(key) or [])
            return "%.0f" % s[1] if s else "?"

        def medf(key):
            s = spread(r.get(key) or [])
            return "%.2f" % s[1] if s else "?"

        if "orvane_first" in r:
            lines.append("Where the time to first audio goes (medians, ms, from the broadcaster's request log and the "
                         "sink): OrvaneMenu click → master playlist %s → media playlist %s → first segment %s → preroll "
                         "%s → audio %s (a switch: %s → %s → %s → %s → %s); playbin3 on that playlist "
                         "with faad: start → playlist %s → segment %s → preroll %s → audio %s; playbin3 on the master "
                         "with its default decoder: start → "
                         "master %s → media playlist %s → segment %s → preroll %s → audio %s; mpv start → master %s → "
                         "segment %s → audio %s." % (
                             med("orvane_first_master"), med("orvane_first_playlist"), med("orvane_first_segment"),
                             med("orvane_first_preroll"), med("orvane_first"), med("orvane_switch_master"),
                             med("orvane_switch_playlist"), med("orvane_switch_segment"), med("orvane_switch_preroll"),
                             med("orvane_switch"), med("gstf_first_playlist"),
                             med("gstf_first_segment"), med("gstf_first_preroll"), med("gstf_first"),
                             med("gst_first_master"), med("gst_first_playlist"), med("gst_first_segment"),
                             med("gst_first_preroll"), med("gst_first"), med("mpv_first_master"),
                             med("mpv_first_segment"), med("mpv_first")))
            lines.append("Skip back: preroll at the new position after %s ms (median). mpv reported its live stream "
                         "seekable: %s; its seek can only go back within what it has buffered since it started." % (
                             med("orvane_skip_back_preroll"), sorted(set(map(str, r.get("mpv_seekable", []))))))
        if "orvane_idle_threads" in r:
            totals = {}
            for per_thread in r["orvane_idle_threads"]:
                for name, count in per_thread.items():
                    totals[name] = totals.get(name, 0) + count
            lines.append("OrvaneMenu idle context switches by thread, summed over the rounds: " + ", ".join(
                "%s %d" % item for item in sorted(totals.items(), key=lambda kv: -kv[1])))
            lines.append("Threads while playing: OrvaneMenu %s, Goodvibes %s, mpv %s, playbin3 %s (medians)." % (
                med("orvane_play_threads_count"), med("goodvibes_play_threads_count"), med("mpv_play_threads_count"),
                med("gst_play_threads_count")))
            lines.append("Idle CPU over the same window (%% of one core, medians): OrvaneMenu %s, Goodvibes %s, mpv %s."
                         % (medf("orvane_idle_cpu"), medf("goodvibes_idle_cpu"), medf("mpv_idle_cpu")))
        if "growth_points" in r:
            lines.append("Growth run: " + "; ".join(
                "%s VmRSS %.1f MiB, VmHWM %.1f MiB, %d threads" % p for p in r["growth_points"])
                + ". %d switches took %.0f s (each waited for audio; %d never played); %d skips were sent in "
                  "%.0f s, audio was heard at a new position %d times (skips arriving during a seek are folded "
                  "into the next one); playing after the skips: %s." % (
                      self.args.switches, r.get("growth_switch_seconds", 0), r.get("growth_missed", 0),
                      r.get("growth_skips_done", 0), r.get("growth_skip_seconds", 0), r.get("growth_skips_heard", 0),
                      "yes" if r.get("growth_playing_after_skips") else "no"))
        return lines


def exit_reason(status):
    if status is None:
        return "running"
    if status < 0:
        import signal
        return signal.Signals(-status).name
    return "exit status %d" % status


def reference_growth(result):
    """MiB between the reference's first stream and its last, or None when it did not finish."""
    if not result or not result["done"] or len(result["points"]) < 2:
        return None
    return result["points"][-1][1] - result["points"][0][1]


def describe_reference(result, seeks=False):
    if result is None:
        return "— (bench_playbin3_reference not built)"
    points = result["points"]
    if result["done"] and len(points) >= 2:
        return "%+.1f MiB" % (points[-1][1] - points[0][1])
    reached = points[-1][0] if points else 0
    grown = "; %+.1f MiB until then" % (points[-1][1] - points[0][1]) if len(points) >= 2 else ""
    return "crashed (%s) after %d+ %s%s" % (exit_reason(result["status"]), reached, "seeks" if seeks else "streams",
                                            grown)


def moved(event):
    """Seconds between the stream time of the first buffer after a seek and the last one before."""
    if event["time"] < 0 or event["before"] < 0:
        return None
    return (event["time"] - event["before"]) / 1e9


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--build", default=os.path.join(harness.SOURCE, "build-bench"))
    p.add_argument("--quick", action="store_true", help="3 runs, 10 s windows, 200 switches, 2,000 skips")
    p.add_argument("--runs", type=int)
    p.add_argument("--window", type=float, help="seconds of idle and of playing measured (default 30)")
    p.add_argument("--switches", type=int)
    p.add_argument("--skips", type=int)
    p.add_argument("--only", default="latency,resources,menu,growth,playback",
                   help="comma-separated figures to measure: latency, resources, menu, growth, playback")
    args = p.parse_args()
    quick = args.quick
    args.runs = args.runs or (3 if quick else 5)
    args.window = args.window or (10.0 if quick else 30.0)
    args.switches = args.switches if args.switches is not None else (200 if quick else 1000)
    args.skips = args.skips if args.skips is not None else (2000 if quick else 10000)
    args.idle_after = 5.0
    args.settle = 2.0
    args.listen = 2.0 if quick else 3.0
    args.menu_min_time = 0.2 if quick else 0.5

    bench = Bench(args)
    started = time.monotonic()
    load = os.getloadavg()
    try:
        bench.start()
        for figure in args.only.split(","):
            try:
                getattr(bench, figure.strip())()
            except Exception:  # one figure failing leaves the others standing
                bench.skipped.append("%s: failed:\n%s" % (figure, traceback.format_exc()))
    finally:
        bench.close()
    print("OrvaneMenu %s against bare playbin3 (gst-launch-1.0 %s), mpv %s and Goodvibes %s, on %d cores, "
          "load average %.1f at the start; %.0f s in all." % (
              version(os.path.join(bench.build, "orvanemenu")), version("gst-launch-1.0"), version("mpv"),
              version("goodvibes"), os.cpu_count(), load[0], time.monotonic() - started))
    bench.table()


def version(program):
    if program.endswith("orvanemenu"):
        return "(%s)" % program
    flag = {"mpv": "--version", "goodvibes": "--version", "gst-launch-1.0": "--version"}[program]
    try:
        out = subprocess.run([program, flag], capture_output=True, text=True, timeout=20).stdout.split("\n")
    except (OSError, subprocess.TimeoutExpired):
        return "?"
    for line in out:
        for word in line.split():
            if word[:1].isdigit() or word.startswith("v0") or word.startswith("0."):
                return word
    return "?"


if __name__ == "__main__":
    main()
