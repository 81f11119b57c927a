// Figures of the GStreamer player against the local demo broadcaster: start-up cost, time from
// play to the first buffer at the sink, from a skip to the first buffer at the new position, and
// memory and CPU while a station plays; and the same through the loopback relay the program plays
// through: first audio, a skip back 15 s into audio heard a moment ago (on a plain link, on a
// throttled one, with the server refusing connections), beside the engine alone, and memory with
// the relay's cache full. Prints; asserts nothing.
// Usage: bench_playback --port PORT [--runs N] [--window SECONDS] [--throttle BYTES_PER_SECOND]
//        [--fill SECONDS]
#include "catalogue/OrvaneChannel.h"
#include "core/GLibMainThread.h"
#include "gst/GstMediaEngine.h"
#include "http/SoupHttpClient.h"
#include "playback/AudioPlayer.h"
#include "http/relay/LoopbackRelay.h"
#include "support/LoopbackHttp.h"
#include "support/RelayedEngine.h"

#include <gst/gst.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace orvane;
using Clock = std::chrono::steady_clock;

constexpr const char* kSink = "fakesink sync=true signal-handoffs=true";

struct Rendered {
    Clock::time_point at;
    int64_t streamTime;
};
std::mutex renderedMutex;
std::vector<Rendered> rendered;

gboolean onHandoff(GSignalInvocationHint*, guint count, const GValue* values, gpointer)
{
    if (count < 3)
        return TRUE;
    auto* buffer = static_cast<GstBuffer*>(g_value_get_boxed(&values[1]));
    auto* pad = GST_PAD(g_value_get_object(&values[2]));
    int64_t streamTime = -1;
    if (GstEvent* event = gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0)) {
        const GstSegment* segment = nullptr;
        gst_event_parse_segment(event, &segment);
        const guint64 time = gst_segment_to_stream_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
        if (time != GST_CLOCK_TIME_NONE)
            streamTime = static_cast<int64_t>(time);
        gst_event_unref(event);
    }
    std::lock_guard lock(renderedMutex);
    rendered.push_back({ Clock::now(), streamTime });
    return TRUE;
}

// Runs a GLib main loop on the default context, as the program does, for `ms`.
void spin(int ms)
{
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    const auto quit = [](gpointer running) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(running));
        return G_SOURCE_REMOVE;
    };
    g_timeout_add(static_cast<guint>(ms), quit, loop);
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
}

// The first buffer rendered after `index` that `accept` takes, waiting up to 30 s.
std::optional<Rendered> firstRendered(size_t index, const std::function<bool(const Rendered&)>& accept)
{
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < deadline) {
        {
            std::lock_guard lock(renderedMutex);
            for (size_t i = index; i < rendered.size(); ++i) {
                if (accept(rendered[i]))
                    return rendered[i];
            }
        }
        spin(2);
    }
    return std::nullopt;
}

size_t renderedCount()
{
    std::lock_guard lock(renderedMutex);
    return rendered.size();
}

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

long statusKb(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t length = std::strlen(field);
    while (std::getline(status, line)) {
        if (line.compare(0, length, field) == 0)
            return std::strtol(line.c_str() + length + 1, nullptr, 10);
    }
    return -1;
}

int threads()
{
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

double cpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void printSeries(const char* what, std::vector<double> values)
{
    if (values.empty()) {
        std::printf("%-44s no figures (no audio)\n", what);
        return;
    }
    std::sort(values.begin(), values.end());
    std::printf("%-44s min %7.1f  median %7.1f  max %7.1f ms  (%zu runs)\n", what, values.front(),
        values[values.size() / 2], values.back(), values.size());
}

long pssKb()
{
    std::ifstream rollup("/proc/self/smaps_rollup");
    std::string line;
    while (std::getline(rollup, line)) {
        if (line.compare(0, 4, "Pss:") == 0)
            return std::strtol(line.c_str() + 4, nullptr, 10);
    }
    return -1;
}

class NoNowPlaying final : public NowPlaying {
public:
    void setInfo(const NowPlayingInfo&) override { }
    void setState(PlaybackState) override { }
};

class NoRemoteCommands final : public RemoteCommands {
public:
    void addHandler(RemoteCommand, RemoteCommandHandler) override { }
};

} // namespace

int main(int argc, char** argv)
{
    int port = 0;
    int runs = 5;
    int window = 30;
    int throttle = 50000;
    // How long a station plays through the relay before its memory is read: the cache keeps 3 minutes.
    int fill = 200;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--port") == 0)
            port = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--window") == 0)
            window = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--throttle") == 0)
            throttle = std::max(1000, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--fill") == 0)
            fill = std::max(0, std::atoi(argv[i + 1]));
    }
    if (port <= 0) {
        std::fprintf(stderr,
            "usage: %s --port PORT [--runs N] [--window SECONDS] [--throttle BYTES_PER_SECOND] [--fill SECONDS]\n",
            argv[0]);
        return 2;
    }
    const long rssBare = statusKb("VmRSS:");

    const auto engineStart = Clock::now();
    os::GstMediaEngine engine(kSink);
    engine.warmUp();
    const double engineMs = ms(Clock::now() - engineStart);
    {
        GstElement* sink = gst_element_factory_make("fakesink", nullptr);
        g_signal_add_emission_hook(g_signal_lookup("handoff", G_OBJECT_TYPE(sink)), 0, onHandoff, nullptr, nullptr);
        gst_object_unref(gst_object_ref_sink(sink));
    }
    const long rssEngine = statusKb("VmRSS:");

    const std::string host = "127.0.0.1:" + std::to_string(port);
    const auto& channels = OrvaneChannel::allChannels();
    NoNowPlaying nowPlaying;
    NoRemoteCommands remoteCommands;
    os::SoupHttpClient http;
    os::GLibMainThreadDispatcher mainThread;
    // The stations play through the loopback relay, as in the program (LinuxPlatform wires it).
    os::LoopbackRelay relay;
    orvane::testing::RelayedEngine relayed(engine, relay);
    auto audioPlayer = AudioPlayer::create(
        { relayed, nowPlaying, remoteCommands, http, mainThread, { "http://" + host + "/hls/", "localhost" } });

    std::printf("GStreamer player against the demo broadcaster at %s, audio to \"%s\"\n", host.c_str(), kSink);
    std::printf("%-44s %7.1f ms, RSS %ld -> %ld KiB\n", "engine warm-up (gst_init, plugin preload)", engineMs, rssBare,
        rssEngine);

    // play() on a player made from the rewindable playlist's URL, to the first buffer.
    std::vector<double> engineToAudio;
    for (int run = 0; run < runs; ++run) {
        const std::string url = "http://localhost:" + std::to_string(port) + "/dvr/"
            + channels[static_cast<size_t>(run) % channels.size()].id + "/main.m3u8";
        const size_t from = renderedCount();
        const auto start = Clock::now();
        auto player = engine.open(url);
        player->play();
        if (auto first = firstRendered(from, [](const Rendered&) { return true; }))
            engineToAudio.push_back(ms(first->at - start));
        spin(300);
    }
    printSeries("player made + play() -> first buffer", engineToAudio);

    // A station chosen: master playlist fetched and resolved, player made, first buffer.
    std::vector<double> stationToAudio;
    for (int run = 0; run < runs; ++run) {
        const size_t from = renderedCount();
        const auto start = Clock::now();
        audioPlayer->play(channels[static_cast<size_t>(run + runs) % channels.size()]);
        if (auto first = firstRendered(from, [](const Rendered&) { return true; }))
            stationToAudio.push_back(ms(first->at - start));
        spin(300);
    }
    printSeries("station play (with resolution, relay) -> first buffer", stationToAudio);

    // Skips back and forward on the station now playing, each to the first buffer at the new
    // position, interleaved with the same flushing seeks on a bare playbin beside it (its own
    // sink, not watched by the engine's), which is what a skip cannot beat.
    std::vector<double> skipBack;
    std::vector<double> skipForward;
    std::vector<double> bareBack[2];
    std::vector<double> bareForward[2];
    const char* bareNames[2] = { "playbin", "playbin3" };
    std::optional<int64_t> target;
    engine.onSeeked = [&](std::chrono::nanoseconds position) { target = position.count(); };
    spin(2000);
    const auto near = [](int64_t wanted) {
        return [wanted](const Rendered& r) { return std::llabs(r.streamTime - wanted) < 1'000'000'000; };
    };
    for (int run = 0; run < runs; ++run) {
        for (const int step : { -15, 15 }) {
            target.reset();
            const size_t from = renderedCount();
            const auto start = Clock::now();
            audioPlayer->skip(std::chrono::seconds(step));
            if (target) {
                if (auto first = firstRendered(from, near(*target)))
                    (step < 0 ? skipBack : skipForward).push_back(ms(first->at - start));
            }
            spin(1500);
        }
    }
    engine.onSeeked = nullptr;
    audioPlayer->pause();
    spin(500);
    for (int kind = 0; kind < 2; ++kind) {
        // A bare playbin3 plays through hlsdemux2, which the engine's warm-up on the playbin path
        // left out of the choice: ranked as GStreamer ships it for this reference.
        GstElementFactory* demuxer2 = gst_element_factory_find("hlsdemux2");
        if (kind == 1 && !demuxer2) {
            // The engine's warm-up on the playbin path dropped hlsdemux2 from this process's
            // registry (dropUnusedFeatures); ORVANEMENU_PLAYBIN=playbin3 keeps it.
            std::printf("%-44s not in this process: the engine plays through playbin (ORVANEMENU_PLAYBIN=playbin3 "
                        "measures it)\n", "bare playbin3");
            continue;
        }
        const guint rank2 = demuxer2 ? gst_plugin_feature_get_rank(GST_PLUGIN_FEATURE(demuxer2)) : 0;
        if (demuxer2)
            gst_plugin_feature_set_rank(GST_PLUGIN_FEATURE(demuxer2), kind == 1 ? GST_RANK_PRIMARY + 1 : rank2);
        const std::string url = "http://localhost:" + std::to_string(port) + "/dvr/" + channels[7].id + "/main.m3u8";
        GstElement* bare = gst_element_factory_make(bareNames[kind], nullptr);
        GstElement* sink = gst_parse_bin_from_description(kSink, TRUE, nullptr);
        g_object_set(bare, "uri", url.c_str(), "audio-sink", sink, "flags", 1u << 1, nullptr);
        const size_t from = renderedCount();
        gst_element_set_state(bare, GST_STATE_PLAYING);
        firstRendered(from, [](const Rendered&) { return true; });
        spin(3000);
        for (int run = 0; run < runs; ++run) {
            for (const int step : { -15, 15 }) {
                gint64 position = 0;
                gst_element_query_position(bare, GST_FORMAT_TIME, &position);
                const int64_t wanted = position + int64_t(step) * 1'000'000'000;
                const size_t mark = renderedCount();
                const auto start = Clock::now();
                if (gst_element_seek_simple(bare, GST_FORMAT_TIME,
                        GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), wanted)) {
                    if (auto first = firstRendered(mark, near(wanted)))
                        (step < 0 ? bareBack[kind] : bareForward[kind]).push_back(ms(first->at - start));
                }
                spin(1500);
            }
        }
        gst_element_set_state(bare, GST_STATE_NULL);
        gst_object_unref(bare);
        if (demuxer2) {
            gst_plugin_feature_set_rank(GST_PLUGIN_FEATURE(demuxer2), rank2);
            gst_object_unref(demuxer2);
        }
    }
    // 15 s back from a fresh start lies before the first segment fetched: outside the relay's cache.
    printSeries("skip -15 s (not heard) -> first buffer at the new place", skipBack);
    printSeries("skip +15 s -> first buffer at the new place", skipForward);
    for (int kind = 0; kind < 2; ++kind) {
        printSeries((std::string("bare ") + bareNames[kind] + " seek -15 s -> first buffer").c_str(), bareBack[kind]);
        printSeries((std::string("bare ") + bareNames[kind] + " seek +15 s -> first buffer").c_str(), bareForward[kind]);
    }
    audioPlayer->resume();

    // Through the loopback relay, as the program plays: first audio, and a skip back 15 s into
    // audio heard 17 s long, on each link, beside the engine alone on the same link.
    audioPlayer->pause();
    std::vector<double> relayToAudio;
    for (int run = 0; run < runs; ++run) {
        const std::string url = "http://localhost:" + std::to_string(port) + "/dvr/"
            + channels[static_cast<size_t>(run + 2 * runs) % channels.size()].id + "/main.m3u8";
        const size_t from = renderedCount();
        const auto start = Clock::now();
        auto player = engine.open(relay.route(url));
        player->play();
        if (auto first = firstRendered(from, [](const Rendered&) { return true; }))
            relayToAudio.push_back(ms(first->at - start));
        spin(300);
    }
    printSeries("through the relay: play() -> first buffer", relayToAudio);
    const auto control = [&](const std::string& query) { orvane::testing::loopbackGet(port, "/control?" + query); };
    struct Link {
        const char* name;
        std::string mode;
        int restoreAfterMs;
    };
    const Link links[] = {
        { "plain link", "", 0 },
        { "throttled link", "mode=throttle&rate=" + std::to_string(throttle), 0 },
        // The control endpoint closes with the rest: the broadcaster listens again by itself.
        { "server refusing connections", "mode=refuse&seconds=8", 8500 },
    };
    for (const bool throughRelay : { true, false }) {
        for (const Link& link : links) {
            std::vector<double> took;
            int silent = 0;
            for (int run = 0; run < runs; ++run) {
                const std::string url = "http://localhost:" + std::to_string(port) + "/dvr/"
                    + channels[static_cast<size_t>(run + 3 * runs) % channels.size()].id + "/main.m3u8";
                auto player = engine.open(throughRelay ? relay.route(url) : url);
                player->play();
                if (!firstRendered(renderedCount(), [](const Rendered&) { return true; }))
                    continue;
                spin(17'000);
                if (!link.mode.empty())
                    control(link.mode);
                const auto restoreBy = Clock::now() + std::chrono::milliseconds(link.restoreAfterMs);
                const std::optional<std::chrono::nanoseconds> now = player->position();
                const int64_t wanted = now ? now->count() - 15'000'000'000 : 0;
                const size_t from = renderedCount();
                const auto start = Clock::now();
                player->seek(std::chrono::nanoseconds(wanted));
                if (auto first = firstRendered(from, near(wanted)))
                    took.push_back(ms(first->at - start));
                else
                    ++silent;
                while (Clock::now() < restoreBy)
                    spin(100);
                control("mode=normal");
                player.reset();
                engine.waitForDroppedPipelines();
            }
            const std::string what = std::string(throughRelay ? "relay" : "engine alone") + ": skip back 15 s heard, "
                + link.name;
            printSeries(what.c_str(), took);
            if (silent > 0)
                std::printf("%-44s %d of %d skips never played\n", "", silent, runs);
        }
    }
    // Memory with the cache full: a station through the relay for `fill` seconds.
    {
        const std::string url = "http://localhost:" + std::to_string(port) + "/dvr/" + channels[9].id + "/main.m3u8";
        auto player = engine.open(relay.route(url));
        player->play();
        const double cpuBefore = cpuSeconds();
        const auto fillStart = Clock::now();
        spin(fill * 1000);
        const double wall = std::chrono::duration<double>(Clock::now() - fillStart).count();
        const auto counts = relay.counts();
        std::printf("%-44s RSS %ld KiB, Pss %ld KiB, CPU %.1f %% of one core; cache %zu KiB in %zu segments "
                    "(budget %zu KiB), %llu served from it, %llu fetched upstream\n",
            ("relay, " + std::to_string(fill) + " s of one station").c_str(), statusKb("VmRSS:"), pssKb(),
            100.0 * (cpuSeconds() - cpuBefore) / wall, counts.cachedBytes / 1024, counts.cachedSegments,
            counts.budgetBytes / 1024, static_cast<unsigned long long>(counts.servedFromCache),
            static_cast<unsigned long long>(counts.fetchedUpstream));
    }
    // The relay has gone on to other stations meanwhile, as a listener switching would: the station
    // is chosen again, as a listener would.
    audioPlayer->play(channels[11]);
    firstRendered(renderedCount(), [](const Rendered&) { return true; });

    // One station playing for the window.
    spin(2000);
    const double cpuBefore = cpuSeconds();
    const auto windowStart = Clock::now();
    const size_t renderedBefore = renderedCount();
    spin(window * 1000);
    const double wall = std::chrono::duration<double>(Clock::now() - windowStart).count();
    const double cpu = cpuSeconds() - cpuBefore;
    double audioSeconds = 0;
    {
        std::lock_guard lock(renderedMutex);
        if (rendered.size() > renderedBefore + 1)
            audioSeconds = static_cast<double>(rendered.back().streamTime - rendered[renderedBefore].streamTime) / 1e9;
    }
    std::printf("%-44s RSS %ld KiB (peak %ld KiB), %d threads, CPU %.2f s in %.0f s = %.1f %% of one core, "
                "%.0f s of audio rendered\n",
        "playing", statusKb("VmRSS:"), statusKb("VmHWM:"), threads(), cpu, wall, 100.0 * cpu / wall, audioSeconds);
    return 0;
}
