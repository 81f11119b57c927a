// The engine alone, doing what the program's growth run does: the reference that shows which part
// of the program's memory growth (or failure) belongs to GStreamer itself.
//
//   bench_playbin3_reference switch N URL...   opens N streams one after another, a new playbin3
//                                              for each (as the program makes a new player for
//                                              each station), each played to its first buffer
//   bench_playbin3_reference skip N URL        one stream, N exact flushing seeks of -15 s and
//                                              +15 s in turn, each started as soon as the one
//                                              before has completed (as the program does when
//                                              skips arrive faster than seeks complete)
//   bench_playbin3_reference seek URL          one stream to the default audio sink, as a user
//                                              hears it; each line "<seconds>" read from
//                                              standard input is an exact flushing seek by that
//                                              much from the position now, answered with
//                                              "sought <position before ns> <target ns> <0|1>"
//                                              once sent (1: GStreamer took it)
//
// Prints "rss <count> <VmRSS KiB> <VmHWM KiB>" after the first, every 1/20 (switch) or 1/100 (skip)
// of the way and at the end, flushed at once so that the last line survives a crash, then "done".
#include <gst/gst.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr GstClockTime kTimeout = 20 * GST_SECOND;
// playbin3's "flags": audio only, as the program plays.
constexpr guint kPlayFlagAudio = 1u << 1;

void printMemory(long count)
{
    long rss = -1;
    long hwm = -1;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f)) {
            if (std::strncmp(line, "VmRSS:", 6) == 0)
                rss = std::atol(line + 6);
            else if (std::strncmp(line, "VmHWM:", 6) == 0)
                hwm = std::atol(line + 6);
        }
        std::fclose(f);
    }
    std::printf("rss %ld %ld %ld\n", count, rss, hwm);
    std::fflush(stdout);
}

bool checkpoint(long done, long total, long parts)
{
    return done == 1 || done == total || (total >= parts && done % (total / parts) == 0);
}

void onHandoff(GstElement*, GstBuffer*, GstPad*, gpointer flag)
{
    static_cast<std::atomic<bool>*>(flag)->store(true);
}

struct Player {
    GstElement* pipeline = nullptr;
    std::atomic<bool> played { false };

    // To a fakesink that reports its first buffer, or with `audible` to the default audio sink.
    explicit Player(const std::string& uri, bool audible = false)
    {
        pipeline = gst_element_factory_make("playbin3", nullptr);
        g_object_set(pipeline, "uri", uri.c_str(), "flags", kPlayFlagAudio, nullptr);
        if (!audible) {
            GstElement* sink = gst_element_factory_make("fakesink", nullptr);
            g_object_set(sink, "sync", TRUE, "signal-handoffs", TRUE, nullptr);
            g_signal_connect(sink, "handoff", G_CALLBACK(onHandoff), &played);
            g_object_set(pipeline, "audio-sink", sink, nullptr);
        }
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
    }
    ~Player()
    {
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
    }

    // Waits for the first buffer at the sink, reading the bus for errors meanwhile.
    bool waitPlayed()
    {
        GstBus* bus = gst_element_get_bus(pipeline);
        const gint64 deadline = g_get_monotonic_time() + gint64(kTimeout / GST_USECOND);
        bool ok = true;
        while (!played.load() && g_get_monotonic_time() < deadline) {
            if (GstMessage* m = gst_bus_timed_pop_filtered(bus, 5 * GST_MSECOND, GST_MESSAGE_ERROR)) {
                gst_message_unref(m);
                ok = false;
                break;
            }
        }
        gst_object_unref(bus);
        return ok && played.load();
    }

    // Waits for the pipeline to complete a state change or seek.
    bool waitAsyncDone()
    {
        GstBus* bus = gst_element_get_bus(pipeline);
        GstMessage* m = gst_bus_timed_pop_filtered(
            bus, kTimeout, GstMessageType(GST_MESSAGE_ASYNC_DONE | GST_MESSAGE_ERROR));
        const bool ok = m && GST_MESSAGE_TYPE(m) == GST_MESSAGE_ASYNC_DONE;
        if (m)
            gst_message_unref(m);
        gst_object_unref(bus);
        return ok;
    }
};

int switchStreams(long count, const std::vector<std::string>& uris)
{
    long missed = 0;
    for (long k = 0; k < count; ++k) {
        Player player(uris[std::size_t(k) % uris.size()]);
        if (!player.waitPlayed())
            ++missed;
        if (checkpoint(k + 1, count, 20))
            printMemory(k + 1);
    }
    std::printf("done %ld missed %ld\n", count, missed);
    return 0;
}

int skip(long count, const std::string& uri)
{
    Player player(uri);
    if (!player.waitPlayed())
        return 1;
    g_usleep(3 * G_USEC_PER_SEC);
    long refused = 0;
    for (long k = 0; k < count; ++k) {
        gint64 position = 0;
        gst_element_query_position(player.pipeline, GST_FORMAT_TIME, &position);
        const gint64 step = (k % 2 == 0 ? -15 : 15) * gint64(GST_SECOND);
        const gint64 target = std::max<gint64>(0, position + step);
        if (gst_element_seek_simple(player.pipeline, GST_FORMAT_TIME,
                GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), target)) {
            player.waitAsyncDone();
        } else {
            ++refused;
        }
        if (checkpoint(k + 1, count, 100))
            printMemory(k + 1);
    }
    std::printf("done %ld refused %ld\n", count, refused);
    return 0;
}

// Seeks on request, the way a player's skip does, for as long as standard input is open.
int seekOnRequest(const std::string& uri)
{
    Player player(uri, true);
    char line[64];
    while (std::fgets(line, sizeof line, stdin)) {
        gint64 position = 0;
        gst_element_query_position(player.pipeline, GST_FORMAT_TIME, &position);
        const gint64 target = std::max<gint64>(0, position + gint64(std::atof(line) * GST_SECOND));
        const bool taken = gst_element_seek_simple(player.pipeline, GST_FORMAT_TIME,
            GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), target);
        std::printf("sought %" G_GINT64_FORMAT " %" G_GINT64_FORMAT " %d\n", position, target, taken ? 1 : 0);
        std::fflush(stdout);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    gst_init(&argc, &argv);
    if (argc >= 4 && std::strcmp(argv[1], "switch") == 0)
        return switchStreams(std::atol(argv[2]), std::vector<std::string>(argv + 3, argv + argc));
    if (argc == 4 && std::strcmp(argv[1], "skip") == 0)
        return skip(std::atol(argv[2]), argv[3]);
    if (argc == 3 && std::strcmp(argv[1], "seek") == 0)
        return seekOnRequest(argv[2]);
    std::fprintf(stderr, "usage: %s switch N URL... | skip N URL | seek URL\n", argv[0]);
    return 2;
}
