"""The measurements of the comparison: the interleaved rounds (first audio from process start,
from a click, a hot key and a media key; skips; memory, CPU and wake-ups while playing; the status
item's registration), and, on request, the menu rebuild, the GStreamer player alone and growth
over many switches and skips. Each records its figures in self.results for report.py.
"""
import json
import os
import subprocess
import time
import traceback

from control import Control, exit_reason, log  # first: it sets up the import path for harness
import harness  # noqa: E402
from measure import cpu_seconds, now_ns, smaps_rollup, status, thread_switches, wait_until, wakeups
from players import (MPRIS, Goodvibes, GstLaunch, Mpv, Orvane, Playbin3Seeker, Vlc, playerctl,
                     xdotool_key)
from pulse import leading_silence_ms

MS = 1e6  # nanoseconds per millisecond


def sleep_until(t_ns):
    delay = (t_ns - now_ns()) / 1e9
    if delay > 0:
        time.sleep(delay)


class Landing:
    """Which audio heard earlier is heard now, across a player's skips: orig(t) = t + offset is the
    monitor time at which the audio heard at t was first heard (offset 0 until the first skip)."""

    WAIT_S = 50  # at most this long for a skip whose landing is known; then it is sent anyway
    # Played this long before the first skip, the second skip back lands on audio heard before.
    PLAYED_S = 31

    def __init__(self, monitor, first_audio_ns, by_waveform=True):
        self.monitor = monitor
        self.by_waveform = by_waveform
        self.start = first_audio_ns
        self.offset = 0
        self.first_skip = None

    def aimed(self, seconds):
        """Whether a skip by `seconds` sent now starts in a word and lands in one heard before, where
        no pause of the voice (SKIP_GAP_MS or longer) lies within 200 ms of the landing."""
        m = self.monitor
        now = m.recorded_until()
        if now is None or (self.first_skip is None and now < self.start + self.PLAYED_S * 1e9):
            return False
        here = m.longest_silence(now - 100 * MS, now)
        if here is None or here >= SKIP_GAP_MS:
            return False
        landing = now + self.offset + int(seconds * 1e9)
        limit = self.first_skip if self.first_skip is not None else now
        if not (landing - 300 * MS > self.start and landing + 300 * MS < limit):
            return False
        there = m.longest_silence(landing - 200 * MS, landing + 200 * MS)
        return there is not None and there < SKIP_GAP_MS

    def skip(self, seek, seconds, timeout):
        """Skips when aimed (or after WAIT_S); returns (ms to audio at the new place, aimed, ms to the
        first sound after a silence of SKIP_GAP_MS).

        The audio at the new place is found by its waveform where it was heard before; where it was
        not (a skip sent unaimed, a player whose landing is not known to the millisecond), the first
        sound after a flush's silence stands for it."""
        deadline = time.monotonic() + self.WAIT_S
        aimed = False
        while time.monotonic() < deadline:
            aimed = self.aimed(seconds)
            if aimed:
                break
            time.sleep(0.005)
        t = seek(seconds)
        before = self.first_skip if self.first_skip is not None else t
        if self.first_skip is None:
            self.first_skip = t
        landing = t + self.offset + int(seconds * 1e9)
        after_gap = self.monitor.first_heard(t, timeout, SKIP_GAP_MS)
        again = self.monitor.heard_again(t, landing, before) if aimed and self.by_waveform else None
        if again is None:
            self.offset = landing - after_gap
            return (after_gap - t) / MS, aimed, (after_gap - t) / MS
        heard, self.offset = again
        if os.environ.get("ORVANE_BENCH_KEEP"):
            m = self.monitor
            log("  skip %+d s sent at sample %d of monitor.wav, landing on sample %d, heard from sample %d" % (
                seconds, m.sample_at(t), m.sample_at(landing), m.sample_at(heard)))
        return (heard - t) / MS, aimed, (after_gap - t) / MS


def position(o):
    """The program's MPRIS Position in seconds, with the monotonic time it was read."""
    value = o.player.Get(MPRIS + ".Player", "Position", dbus_interface="org.freedesktop.DBus.Properties")
    return int(value) / 1e6, time.monotonic()


def moved_by(before, after):
    """Seconds a skip moved the position, less the time that passed between the two readings."""
    return (after[0] - before[0]) - (after[1] - before[1])


def wall_to_ns(wall):
    return now_ns() - int((time.time() - wall) * 1e9)


def last(results, key):
    values = results.get(key) or [None]
    return "%.0f" % values[-1] if values[-1] is not None else "—"


# A skip's flush is heard as at least this much silence; the voice's own stops within a word are
# shorter (up to 40 ms), its pauses between words longer (over 300 ms).
SKIP_GAP_MS = 45


class Figures(Control):
    """Every latency is from the moment a command was sent (or the process started) to the first
    audible block on the benchmark's PulseAudio sink (pulse.Monitor)."""

    def heard(self, t_ns, timeout=30, gap_ms=0):
        """Milliseconds from `t_ns` to what the monitor hears next (after a gap, with `gap_ms`)."""
        return (self.monitor.first_heard(t_ns, timeout, gap_ms) - t_ns) / MS

    def start_heard(self, key, t_ns, wall, station, timeout=30):
        """Records under `key` the milliseconds from a start (a process, a click, a key) at `t_ns`
        (wall clock `wall`) to the first audio of `station`: what the monitor hears first, less the
        silence at the head of the first segment asked for, which is the stream's, not the
        player's. The uncorrected figure goes under key_heard."""
        r = self.results
        try:
            heard = self.heard(t_ns, timeout)
        except TimeoutError:
            r.setdefault(key, []).append(None)
            self.skipped.append("%s: nothing heard within %d s" % (key, timeout))
            return None
        r.setdefault(key + "_heard", []).append(heard)
        entry = next((e for e in self.broadcaster.requests(wall) if e.get("kind") == "segment"
                      and "/%s/" % station in e["path"]), None)
        if entry is None:
            r.setdefault(key, []).append(None)
            self.skipped.append("%s: no segment of %s was asked for" % (key, station))
            return heard
        path = entry["path"]
        if path not in self.silences:
            self.silences[path] = leading_silence_ms(self.broadcaster.get(path))
        r.setdefault(key + "_lead", []).append(self.silences[path])
        r.setdefault(key, []).append(heard - self.silences[path])
        return heard

    def skips(self, prefix, first_audio_ns, seek, timeout=30, moved=None, by_waveform=True):
        """A player's skip back and skip forward, each timed from the command to audio at the new
        place (the first sound after the flush's silence of at least SKIP_GAP_MS), recorded under
        prefix_back and prefix_forward. `seek(seconds)` skips and returns when it was sent.

        Where a skip lands matters: a landing in a pause of the voice is heard that much later.
        Each skip is therefore sent when the monitor shows that the audio it lands on was heard
        in the middle of a word earlier in this stretch of playing (that is why a second skip back,
        not timed, comes before the skip forward: the forward one then lands on audio heard
        before), and while the audio now is in a word, so that the flush is heard as silence."""
        r = self.results
        tracker = Landing(self.monitor, first_audio_ns, by_waveform)
        for name, seconds in (("back", -15), ("", -15), ("forward", 15)):
            before = moved() if moved and name else None
            took, landed, after_gap = tracker.skip(seek, seconds, timeout)
            if not name:
                continue
            r.setdefault("%s_%s" % (prefix, name), []).append(took)
            r.setdefault("%s_%s_aimed" % (prefix, name), []).append(1 if landed else 0)
            r.setdefault("%s_%s_gap" % (prefix, name), []).append(after_gap)
            log("  %s_%s: %.0f ms to the new place, %.0f ms to the first sound after a silence%s" % (
                prefix, name, took, after_gap, "" if landed else " (not aimed)"))
            if before is not None:
                time.sleep(0.5)
                r.setdefault("%s_%s_moved" % (prefix, name), []).append(moved_by(before, moved()))
            time.sleep(1)

    def quiet(self):
        self.monitor.wait_silent()

    def station_of(self, wall):
        """The station whose master playlist was first asked for since `wall` (what a click chose)."""
        entry = wait_until(lambda: self.broadcaster.first_request(wall, "master"), 20, "a master playlist request")
        return entry["path"].rsplit("/", 1)[1][: -len(".m3u8")]

    def registered(self, o):
        """Milliseconds from the program's exec to its RegisterStatusNotifierItem call on the bus."""
        owner = self.session.bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus").GetNameOwner(
            o.program.service, dbus_interface="org.freedesktop.DBus")
        return (self.registrations.wait(str(owner)) - o.wall_start) * 1000

    # Process start → first audio, one player at a time; and the status item's registration

    def cold_round(self, i):
        r = self.results
        labels = self.labels
        wall = time.time()
        o = Orvane(self.session, self.program, self.display, self.broadcaster, "cold-%d" % i)
        try:
            o.ready()
            r.setdefault("orvane_registered", []).append(self.registered(o))
            # As soon as a panel can show the menu, the user's click.
            entries = o.stations()
            o.click(entries[labels[(3 * i) % len(labels)]])
            station = self.station_of(wall)
            self.start_heard("orvane_cold", o.t_start, wall, station)
        finally:
            o.close()
        url = self.broadcaster.master(station)
        self.quiet()
        for name, start in (("vlc", lambda: Vlc(self.tmp, "vlc-cold-%d" % i, url)),
                            ("gst", lambda: GstLaunch(url)),
                            ("mpv", lambda: Mpv(self.tmp, "mpv-cold-%d" % i, url)),
                            ("goodvibes", lambda: Goodvibes(self.session, self.tmp, self.display,
                                                            "goodvibes-cold-%d" % i, play=url))):
            p = start()
            try:
                self.start_heard(name + "_cold", p.t_start, p.wall_start, station)
            finally:
                p.close()
            self.quiet()

    # Warm: the program and Goodvibes running; idle memory, a click, hot keys, media keys, skips

    def warm_round(self, i):
        r = self.results
        # Alt+1 holds a station other than the one clicked.
        click_label = self.labels[(3 * i + 1) % len(self.labels)]
        hot_station = next(s for s in self.stations[(5 * i + 2) % len(self.stations):] + self.stations
                           if self.names.get(s) != click_label)
        o = Orvane(self.session, self.program, self.display, self.broadcaster, "warm-%d" % i, hotkeys=[hot_station])
        gv = Goodvibes(self.session, self.tmp, self.display, "goodvibes-warm-%d" % i)
        try:
            o.ready()
            gv.ready()
            for name, p in (("orvane", o), ("goodvibes", gv)):
                sleep_until(p.t_start + int(self.args.idle_after * 1e9))
                m = smaps_rollup(p.pid)
                r.setdefault(name + "_idle_rss", []).append(m["Rss"] / 1024)
                r.setdefault(name + "_idle_pss", []).append(m["Pss"] / 1024)
            # A menu click on a station not played before in this process, as a listener makes it:
            # the panel opens the menu (AboutToShow, then the layout), the listener reads it for a
            # second and clicks.
            o.open_menu()
            entry = o.stations()[click_label]
            time.sleep(1.0)
            wall = time.time()
            t = o.click(entry)
            station = self.station_of(wall)
            heard = self.start_heard("orvane_click", t, wall, station)
            self.skips("orvane_skip", t + int(heard * MS), lambda seconds: o.seek(int(seconds * 1e6)),
                       moved=lambda: position(o))
            o.pause()
            self.quiet()
            wall = time.time()
            self.start_heard("orvane_hotkey", xdotool_key(self.display, "alt+1"), wall, hot_station)
            time.sleep(self.args.listen)
            o.pause()
            self.quiet()
            # A resume: what plays next may come from what the player kept, so no segment tells
            # where it resumed; the figure is as heard.
            r.setdefault("orvane_mediakey", []).append(self.heard(playerctl("orvane", "play")))
            time.sleep(self.args.listen)
            o.pause()
            self.quiet()

            url = self.broadcaster.master(station)
            wall = time.time()
            self.start_heard("goodvibes_click", gv.open_uri(url), wall, station)
            time.sleep(self.args.listen)
            playerctl("goodvibes", "stop")
            self.quiet()
            wall = time.time()
            if self.start_heard("goodvibes_hotkey", xdotool_key(self.display, "XF86AudioPlay"), wall, station,
                                timeout=10) is not None:
                time.sleep(self.args.listen)
                playerctl("goodvibes", "stop")
                self.quiet()
            r.setdefault("goodvibes_mediakey", []).append(self.heard(playerctl("goodvibes", "play")))
            time.sleep(self.args.listen)
            playerctl("goodvibes", "stop")
            self.quiet()
        finally:
            gv.close()
            o.close()
        self.quiet()
        self.reference_skips(i, station, "")

    def reference_skips(self, i, station, prefix, timeout=30):
        """Bare playbin3's flushing seeks and VLC's skips on the program's media playlist of `station`."""
        url = self.variant_url(station)
        g = Playbin3Seeker(self.reference_tool, url)
        try:
            self.skips(prefix + "gst_skip", g.t_start + int(self.heard(g.t_start) * MS),
                       lambda seconds: g.seek_by(seconds)[0], timeout)
        finally:
            g.close()
        self.quiet()
        v = Vlc(self.tmp, "vlc-skip-%s%d" % (prefix, i), url)
        try:
            # VLC seeks to whole seconds of a time that runs ahead of what is heard: where it lands is
            # not known closely enough to find by the waveform.
            self.skips(prefix + "vlc_skip", v.t_start + int(self.heard(v.t_start) * MS), v.seek_by, timeout,
                       by_waveform=False)
        finally:
            v.close()
        self.quiet()

    # Skips on a throttled link

    def throttled_round(self, i):
        rate = self.args.throttle
        o = Orvane(self.session, self.program, self.display, self.broadcaster, "throttled-%d" % i)
        try:
            o.ready()
            wall = time.time()
            t = o.click(o.stations()[self.labels[(3 * i + 2) % len(self.labels)]])
            first = t + int(self.heard(t) * MS)
            station = self.station_of(wall)
            self.broadcaster.control("mode=throttle&rate=%d" % rate)
            try:
                self.skips("thr_orvane_skip", first, lambda seconds: o.seek(int(seconds * 1e6)), 60)
            finally:
                self.broadcaster.control("mode=normal")
        finally:
            o.close()
        self.quiet()
        self.broadcaster.control("mode=throttle&rate=%d" % rate)
        try:
            self.reference_skips(i, station, "thr_", 60)
        finally:
            self.broadcaster.control("mode=normal")

    # Memory, CPU and wake-ups while playing: every player at once, on the same station

    def resources_round(self, i):
        """Memory after `playing` seconds of each one's playing (the program's from its click, the
        others' from their start, when they start playing), CPU and wake-ups over `window` seconds
        from 2 s after the last one started."""
        r = self.results
        window = self.args.window
        o = Orvane(self.session, self.program, self.display, self.broadcaster, "resources-%d" % i)
        procs = {"orvane": o}
        playing_since = {}
        try:
            o.ready()
            wall = time.time()
            playing_since["orvane"] = o.click(o.stations()[self.labels[(7 * i + 3) % len(self.labels)]])
            station = self.station_of(wall)
            url = self.broadcaster.master(station)
            procs["vlc"] = Vlc(self.tmp, "vlc-resources-%d" % i, url)
            procs["gst"] = GstLaunch(url)
            procs["mpv"] = Mpv(self.tmp, "mpv-resources-%d" % i, url)
            procs["goodvibes"] = Goodvibes(self.session, self.tmp, self.display, "goodvibes-resources-%d" % i,
                                           play=url)
            for name, p in procs.items():
                playing_since.setdefault(name, p.t_start)
            time.sleep(self.args.settle)
            cpu_before = {name: cpu_seconds(p.pid) for name, p in procs.items()}
            switches_before = {name: thread_switches(p.pid) for name, p in procs.items()}
            t0 = time.monotonic()
            for name in sorted(procs, key=playing_since.get):
                sleep_until(playing_since[name] + int(self.args.playing * 1e9))
                m = smaps_rollup(procs[name].pid)
                r.setdefault(name + "_play_rss", []).append(m["Rss"] / 1024)
                r.setdefault(name + "_play_pss", []).append(m["Pss"] / 1024)
            time.sleep(max(0.0, t0 + window - time.monotonic()))
            elapsed = time.monotonic() - t0
            for name, p in procs.items():
                r.setdefault(name + "_play_cpu", []).append((cpu_seconds(p.pid) - cpu_before[name]) / elapsed * 100)
                _, total, _ = wakeups(switches_before[name], thread_switches(p.pid), p.pid)
                r.setdefault(name + "_play_wakeups", []).append(total / elapsed)
                r.setdefault(name + "_play_threads", []).append(status(p.pid)["Threads"])
        finally:
            for p in reversed(list(procs.values())):
                p.close()
        self.quiet()

    def rounds(self):
        """The interleaved run: each round measures every player once, so that a busy moment on the
        machine falls on all of them alike."""
        self.labels = sorted(self.orvane_labels())
        log("%d interleaved rounds: process start, warm start and keys, skips%s, memory and CPU" % (
            self.args.runs, ", throttled skips" if self.throttle_ok() else ""))
        for i in range(self.args.runs):
            for part in ("cold", "warm", "throttled", "resources"):
                if part == "throttled" and not self.throttle_ok():
                    continue
                try:
                    getattr(self, part + "_round")(i)
                except Exception:  # one part failing leaves the others standing
                    self.skipped.append("round %d, %s: failed:\n%s" % (i + 1, part, traceback.format_exc()))
                    self.quiet_anyway()
            r = self.results
            log("  round %d: first audio from start OrvaneMenu %s ms, VLC %s; click %s ms; skip back %s ms "
                "(playbin3 %s); RSS playing %s MiB (VLC %s)" % tuple(
                    [i + 1] + [last(r, k) for k in ("orvane_cold", "vlc_cold", "orvane_click", "orvane_skip_back",
                                                    "gst_skip_back", "orvane_play_rss", "vlc_play_rss")]))

    def quiet_anyway(self):
        try:
            self.quiet()
        except TimeoutError:
            pass

    def orvane_labels(self):
        """The station entries' labels, and each station id's label (from the build's catalogue)."""
        o = Orvane(self.session, self.program, self.display, self.broadcaster, "labels")
        try:
            o.ready()
            labels = list(o.stations())
        finally:
            o.close()
        with open(os.path.join(self.build, "catalogue.json")) as f:
            catalogue = json.load(f)
        self.names = {}
        for entry in catalogue:
            self.names[entry["id"]] = next((label for label in labels if label == entry["name"]
                                            or label.endswith(" " + entry["name"])), None)
        return labels

    def throttle_ok(self):
        if not hasattr(self, "_throttle"):
            try:
                self.broadcaster.control("mode=throttle&rate=%d" % self.args.throttle)
                self.broadcaster.control("mode=normal")
                self._throttle = True
            except Exception:
                self._throttle = False
                self.skipped.append("skips on a throttled link: the demo broadcaster has no throttle mode")
        return self._throttle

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
        # Its skips back into audio heard each listen 17 s first, and the relay's cache fills for 200 s.
        done = subprocess.run([script, "--runs", str(self.args.runs), "--window", str(int(self.args.window)),
                               "--throttle", str(self.args.throttle)],
                              env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=2400)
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
