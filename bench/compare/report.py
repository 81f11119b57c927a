"""The comparison's table: min / median / max of each figure beside its reference, with ratios
and targets, and the details below it.
"""
from control import exit_reason
from measure import ratio, spread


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


class Report:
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
