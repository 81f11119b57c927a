"""The comparison's table: min / median / max of each figure beside its reference, with ratios
and targets, and the details below it.
"""
from control import exit_reason
from measure import ratio, spread


def fmt_plain(values):
    found = spread(values or [])
    return "%.0f / %.0f / %.0f" % found if found else "?"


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

        def ratio_row(figure, player, key, unit, digits, reference, goal, limit):
            row(figure, player, key, unit, digits, reference, goal, at_most(limit) if limit else None)

        def two_goals(limit, bound):
            """Met when the ratio is within `limit` and the median within `bound`."""
            def verdict(x, s):
                if x is None:
                    return ""
                return "met" if x <= limit and s[1] <= bound else "NOT met"
            return verdict

        if "orvane_play_rss" in r:
            for kind, label in (("rss", "Rss"), ("pss", "Pss")):
                f = "%s after %g s of playing, every player at once" % (label, self.args.playing)
                row(f, "OrvaneMenu", "orvane_play_" + kind, "MiB", 1, "vlc_play_" + kind,
                    "≤ 1.0× VLC (this wave ≤ 1.25×)", lambda x, s: "" if x is None else (
                        "met" if x <= 1.0 else "met for this wave" if x <= 1.25 else "NOT met"))
                for name, who in (("vlc", "VLC"), ("gst", "bare playbin3"), ("mpv", "mpv"), ("goodvibes", "Goodvibes")):
                    row(f, who, "%s_play_%s" % (name, kind), "MiB", 1, "vlc_play_" + kind)
        if "orvane_idle_rss" in r:
            for kind, label in (("rss", "Rss"), ("pss", "Pss")):
                f = "Idle %s, %g s after start, nothing played" % (label, self.args.idle_after)
                ratio_row(f, "OrvaneMenu (status item)", "orvane_idle_" + kind, "MiB", 1, "goodvibes_idle_" + kind,
                          "≤ 0.5× Goodvibes", 0.5)
                row(f, "Goodvibes (window)", "goodvibes_idle_" + kind, "MiB", 1, "goodvibes_idle_" + kind)
        if "orvane_click" in r:
            f = "Warm start: command → first audio, program running"
            ratio_row(f, "OrvaneMenu, menu click (AboutToShow, 1 s, dbusmenu Event)", "orvane_click", "ms", 0, "goodvibes_click",
                      "≤ 0.25× Goodvibes", 0.25)
            row(f, "Goodvibes, play command (MPRIS OpenUri)", "goodvibes_click", "ms", 0, "goodvibes_click")
            f = "Hot key → first audio"
            ratio_row(f, "OrvaneMenu, xdotool key alt+1", "orvane_hotkey", "ms", 0, "goodvibes_hotkey",
                      "≤ 0.35× Goodvibes", 0.35)
            row(f, "Goodvibes, xdotool key XF86AudioPlay", "goodvibes_hotkey", "ms", 0, "goodvibes_hotkey")
            f = "Media key → first audio"
            ratio_row(f, "OrvaneMenu, playerctl play (after Pause)", "orvane_mediakey", "ms", 0, "goodvibes_mediakey",
                      "≤ 0.35× Goodvibes", 0.35)
            row(f, "Goodvibes, playerctl play (after Stop)", "goodvibes_mediakey", "ms", 0, "goodvibes_mediakey")
        if "orvane_cold" in r:
            f = "Process start → first audio"
            row(f, "OrvaneMenu (a menu click as soon as its status item is there)", "orvane_cold", "ms", 0,
                "vlc_cold", "reference")
            for name, who in (("vlc", "VLC (cvlc URL)"), ("gst", "bare playbin3 (gst-launch-1.0)"),
                              ("mpv", "mpv --ao=pulse"), ("goodvibes", "Goodvibes (autoplay)")):
                row(f, who, name + "_cold", "ms", 0, "vlc_cold")
        if "orvane_play_cpu" in r:
            f = "CPU while playing, % of one core, through PulseAudio"
            ratio_row(f, "OrvaneMenu", "orvane_play_cpu", "%", 2, "vlc_play_cpu", "≤ 1.0× VLC", 1.0)
            for name, who in (("vlc", "VLC"), ("gst", "bare playbin3"), ("mpv", "mpv"), ("goodvibes", "Goodvibes")):
                row(f, who, name + "_play_cpu", "%", 2, "vlc_play_cpu")
            f = "Wake-ups while playing (context switches of all threads per second)"
            row(f, "OrvaneMenu", "orvane_play_wakeups", "/s", 0, "vlc_play_wakeups", "printed")
            for name, who in (("vlc", "VLC"), ("gst", "bare playbin3"), ("mpv", "mpv"), ("goodvibes", "Goodvibes")):
                row(f, who, name + "_play_wakeups", "/s", 0, "vlc_play_wakeups")
        for prefix, title in (("", ""), ("thr_", " on a link throttled to %d B/s" % self.args.throttle)):
            if prefix + "gst_skip_back" not in r and prefix + "orvane_skip_back" not in r:
                continue
            for direction, sign in (("back", "−"), ("forward", "+")):
                f = "Skip %s15 s → audio at the new place%s" % (sign, title)
                if prefix:
                    row(f, "OrvaneMenu (MPRIS Seek)", "thr_orvane_skip_" + direction, "ms", 0,
                        "thr_gst_skip_" + direction, "printed")
                else:
                    row(f, "OrvaneMenu (MPRIS Seek)", "orvane_skip_" + direction, "ms", 0, "gst_skip_" + direction,
                        "≤ 1.5× playbin3; ≤ 30 ms (data already downloaded)", two_goals(1.5, 30))
                    row(f, "  moved by", "orvane_skip_%s_moved" % direction, "s", 1)
                row(f, "bare playbin3, flushing seek", prefix + "gst_skip_" + direction, "ms", 0,
                    prefix + "gst_skip_" + direction)
                row(f, "VLC (rc seek to get_time %s 15)" % ("-" if direction == "back" else "+"),
                    prefix + "vlc_skip_" + direction, "ms", 0, prefix + "gst_skip_" + direction)
        if "orvane_registered" in r:
            f = "Process start → status item registered on the session bus"
            row(f, "OrvaneMenu (exec → RegisterStatusNotifierItem, dbus-monitor)", "orvane_registered", "ms", 0,
                None, "≤ 50 ms", below(50))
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
        print("Ratios are of medians, against the reference of each group measured in the same run. Latencies "
              "end at the first audible 1 ms block (above -54 dBFS) on the monitor of the benchmark's PulseAudio "
              "null sink, recorded with 5 ms fragments, the same path for every player: a write of a 5 ms "
              "PulseAudio client (pacat) is heard there %s ms later (min / median / max; the minimum bounds the "
              "monitor's own part). The stream is a voice counting, with pauses of about 0.3 s between words and "
              "up to 2.5 s after a station's ident: starts are counted to the stream's first audio (see below), and "
              "each skip is sent, as far as it can be, from the middle of a word to a place heard in a word before, "
              "and timed to the first audible block of the audio at the new place, found by its waveform where it "
              "was heard before and followed back to where it starts (VLC's, which seeks to whole seconds, to the "
              "first sound after a silence of at least 45 ms)." % fmt_plain(
                  r.get("monitor_path")))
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

        starts = [k[: -len("_heard")] for k in sorted(r) if k.endswith("_heard")]
        if starts:
            lines.append("Starts are timed to the stream's first audio: what the monitor heard first less the silence "
                         "at the head of the first segment the player asked for (a pause of the voice is the stream's, "
                         "not the player's). As heard, and that silence (medians, ms): " + "; ".join(
                             "%s %s (%s)" % (k, med(k + "_heard"), med(k + "_lead")) for k in starts) + ".")
        aimed = [k[: -len("_aimed")] for k in sorted(r) if k.endswith("_aimed")]
        if aimed:
            lines.append("Skips sent when the audio they land on was heard in a word before (the rest were sent "
                         "after 50 s of waiting, wherever they landed, and timed to the first sound after a silence of "
                         "at least 45 ms; VLC's land to its whole seconds): " + ", ".join(
                             "%s %d of %d" % (k, sum(r[k + "_aimed"]), len(r[k + "_aimed"])) for k in aimed) + ".")
            lines.append("Skips timed instead to the first sound after a silence of at least 45 ms, as earlier runs "
                         "timed them (a fast skip leaves a shorter gap than that, so this waits for the voice's next "
                         "pause; medians, ms): " + ", ".join("%s %s" % (k, med(k + "_gap")) for k in aimed) + ".")
        if "orvane_play_threads" in r:
            lines.append("Threads while playing (medians): OrvaneMenu %s, VLC %s, bare playbin3 %s, mpv %s, Goodvibes %s."
                         % tuple(med(n + "_play_threads") for n in ("orvane", "vlc", "gst", "mpv", "goodvibes")))
        if r.get("vlc_cold"):
            lines.append("VLC runs as nobody through setpriv (it refuses root), without its D-Bus control (the session "
                         "bus is root's); every other player runs as root in the benchmark's session.")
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
