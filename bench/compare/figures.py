"""The measurements of the comparison: time to first audio and skips, memory and CPU, the menu
rebuild, the GStreamer player alone, and growth over many switches and skips. Each records its
figures in self.results for report.py.
"""
import json
import os
import subprocess
import time

from control import Control, exit_reason, log  # first: it sets up the import path for harness
import harness  # noqa: E402
from measure import cpu_seconds, now_ns, status, thread_switches, wakeups
from players import AS_THE_PROGRAM, Goodvibes, GstLaunch, Mpv, Orvane

MS = 1e6  # nanoseconds per millisecond


def sleep_until(t_ns):
    delay = (t_ns - now_ns()) / 1e9
    if delay > 0:
        time.sleep(delay)


def moved(event):
    """Seconds between the stream time of the first buffer after a seek and the last one before."""
    if event["time"] < 0 or event["before"] < 0:
        return None
    return (event["time"] - event["before"]) / 1e9


class Figures(Control):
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
