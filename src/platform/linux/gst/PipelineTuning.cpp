#include "gst/PipelineTuning.h"

#include "gst/QueueFill.h"

#include <gst/audio/gstaudiobasesink.h>
#include <gst/audio/gstaudiodecoder.h>
#include <gst/audio/streamvolume.h>

#include <cstring>

namespace orvane::os {

namespace {

// playbin's and playbin3's "flags": audio only, so no video or subtitle branch is ever built or decoded.
constexpr guint kPlayFlagAudio = 1u << 1;
// Without it playbin3 leaves the volume to a sink that has one, and most configured sinks do not.
constexpr guint kPlayFlagSoftVolume = 1u << 4;

// The audio output's ring buffer, in microseconds. A radio needs no 10 ms periods (the default):
// 100 ms ones wake the output's threads (ours and PulseAudio's) a tenth as often, and a skip or a
// pause still reacts at once, since both flush or cork the output. The buffer stays at 300 ms, which
// is how late a volume change is heard.
constexpr gint64 kOutputBufferUs = 300'000;
constexpr gint64 kOutputPeriodUs = 100'000;
// The AAC decoder gathers its output into buffers of at least this much audio instead of one per
// frame (21 or 43 ms): the output takes a period's worth in one go, where it woke for each frame.
// Measured with bench/compare/wakeups.py: the output periods alone left PulseAudio's thread at
// 70-80 wake-ups a second, both together halved it.
constexpr GstClockTime kDecodedBufferNs = 100'000'000;

// Every element the pipeline makes, at any depth, as it is added (before it starts).
void onElementAdded(GstBin*, GstBin*, GstElement* element, gpointer)
{
    GstElementFactory* factory = gst_element_get_factory(element);
    if (factory && std::strcmp(GST_OBJECT_NAME(factory), "multiqueue") == 0)
        watchQueueFill(element);
    if (GST_IS_AUDIO_DECODER(element))
        g_object_set(element, "min-latency", gint64(kDecodedBufferNs), nullptr);
    if (GST_IS_AUDIO_BASE_SINK(element))
        g_object_set(element, "buffer-time", kOutputBufferUs, "latency-time", kOutputPeriodUs, nullptr);
}

} // namespace

GstElement* makePlaybin(
    const EnginePath& path, const std::string& uri, const std::function<GstElement*()>& makeSink, double volume)
{
    GstElement* pipeline = gst_element_factory_make(path.playbin.c_str(), nullptr);
    if (!pipeline)
        return nullptr;
    gst_object_ref_sink(pipeline);
    g_object_set(pipeline, "uri", uri.c_str(), "flags", kPlayFlagAudio | kPlayFlagSoftVolume, nullptr);
    if (GstElement* audioSink = makeSink ? makeSink() : nullptr)
        g_object_set(pipeline, "audio-sink", audioSink, nullptr);
    if (GstElement* videoSink = gst_element_factory_make("fakesink", nullptr))
        g_object_set(pipeline, "video-sink", videoSink, nullptr);
    gst_stream_volume_set_volume(GST_STREAM_VOLUME(pipeline), GST_STREAM_VOLUME_FORMAT_CUBIC, volume);
    g_signal_connect(pipeline, "deep-element-added", G_CALLBACK(onElementAdded), nullptr);
    return pipeline;
}

} // namespace orvane::os
