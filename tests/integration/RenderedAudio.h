#pragma once
// What the engine's tests watch: every buffer any `fakesink` renders (the audio a listener would
// hear), the event loop spun as the program spins it, and the GStreamer release running.
#include "platform/NowPlaying.h"
#include "platform/RemoteCommands.h"

#include <gst/gst.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvane::testing {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* kTestSink = "fakesink sync=true signal-handoffs=true";
constexpr int64_t kSecond = 1'000'000'000;
constexpr int64_t kMicrosPerSecond = 1'000'000;
// About one AAC frame: a stream's first sample is due within this of its start.
constexpr int64_t kAacFrameNs = 25'000'000;

// Runs GLib's default main context for `ms` milliseconds, as the program's loop does.
inline void spin(int ms)
{
    bool done = false;
    g_timeout_add(
        static_cast<guint>(ms),
        [](gpointer flag) {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &done);
    while (!done)
        g_main_context_iteration(nullptr, TRUE);
}

inline bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        spin(20);
    }
    return true;
}

// Every buffer any fakesink renders, with the stream time it carries (the position axis).
struct Rendered {
    Clock::time_point at;
    int64_t streamTime;
    // The segment event the buffer was played in: a flushing seek starts a new one.
    guint32 segment;
    // How much audio it holds (the engine's decoder gathers several frames into one buffer).
    int64_t duration;
    // When on the pipeline's clock it was due, from the pipeline's start or its latest seek.
    int64_t runningTime;
    // The pipeline's own element ("playbin" or "playbin3").
    std::string pipeline;
};

inline std::string pipelineKind(GstPad* pad)
{
    GstObject* top = GST_OBJECT_PARENT(pad);
    while (top && GST_OBJECT_PARENT(top))
        top = GST_OBJECT_PARENT(top);
    GstElementFactory* factory = top && GST_IS_ELEMENT(top) ? gst_element_get_factory(GST_ELEMENT(top)) : nullptr;
    return factory ? GST_OBJECT_NAME(factory) : "";
}

inline std::mutex renderedMutex;
inline std::vector<Rendered> rendered;

inline gboolean onHandoff(GSignalInvocationHint*, guint count, const GValue* values, gpointer)
{
    if (count < 3)
        return TRUE;
    auto* buffer = static_cast<GstBuffer*>(g_value_get_boxed(&values[1]));
    auto* pad = GST_PAD(g_value_get_object(&values[2]));
    int64_t streamTime = -1;
    int64_t runningTime = -1;
    guint32 segmentSeqnum = GST_SEQNUM_INVALID;
    if (GstEvent* event = gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0)) {
        segmentSeqnum = gst_event_get_seqnum(event);
        const GstSegment* segment = nullptr;
        gst_event_parse_segment(event, &segment);
        const guint64 time = gst_segment_to_stream_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
        if (time != GST_CLOCK_TIME_NONE)
            streamTime = static_cast<int64_t>(time);
        const guint64 running = gst_segment_to_running_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
        if (running != GST_CLOCK_TIME_NONE)
            runningTime = static_cast<int64_t>(running);
        gst_event_unref(event);
    }
    std::string pipeline = pipelineKind(pad);
    std::lock_guard lock(renderedMutex);
    const int64_t duration
        = GST_BUFFER_DURATION_IS_VALID(buffer) ? static_cast<int64_t>(GST_BUFFER_DURATION(buffer)) : 0;
    rendered.push_back({ Clock::now(), streamTime, segmentSeqnum, duration, runningTime, std::move(pipeline) });
    return TRUE;
}

// The running GStreamer's major and minor version, for the cases that meet a fault of one release.
inline std::pair<guint, guint> gstreamerVersion()
{
    guint major = 0;
    guint minor = 0;
    guint micro = 0;
    guint nano = 0;
    gst_version(&major, &minor, &micro, &nano);
    return { major, minor };
}

inline void watchFakesinks()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    ASSERT_NE(sink, nullptr);
    const guint signal = g_signal_lookup("handoff", G_OBJECT_TYPE(sink));
    gst_object_unref(gst_object_ref_sink(sink));
    g_signal_add_emission_hook(signal, 0, onHandoff, nullptr, nullptr);
}

inline size_t renderedCount()
{
    std::lock_guard lock(renderedMutex);
    return rendered.size();
}

inline std::vector<Rendered> renderedSince(size_t index)
{
    std::lock_guard lock(renderedMutex);
    if (index >= rendered.size())
        return {};
    return { rendered.begin() + static_cast<long>(index), rendered.end() };
}

// Audio is flowing once a second of it has been rendered after `index`.
inline bool waitForAudio(size_t index, std::chrono::milliseconds timeout = 30s)
{
    return waitUntil(
        [&] {
            int64_t played = 0;
            for (const Rendered& r : renderedSince(index))
                played += r.duration;
            return played >= kSecond;
        },
        timeout);
}

inline std::optional<Rendered> lastRendered()
{
    std::lock_guard lock(renderedMutex);
    if (rendered.empty())
        return std::nullopt;
    return rendered.back();
}

// The first buffer rendered after `index` in a new segment (a seek's), once it comes: audio of the
// segment `before` was played in may still be on its way. None after 30 s.
inline std::optional<Rendered> firstInNewSegment(size_t index, const std::optional<Rendered>& before)
{
    std::optional<Rendered> first;
    waitUntil(
        [&] {
            for (const Rendered& r : renderedSince(index)) {
                if (before && r.segment == before->segment)
                    continue;
                first = r;
                return true;
            }
            return false;
        },
        30s);
    return first;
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

} // namespace orvane::testing
