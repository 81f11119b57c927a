#include "gst/OlderDemuxerProbes.h"

#include <gst/audio/gstaudiodecoder.h>

#include <algorithm>
#include <cstring>

namespace orvane::os {

namespace {

// The HLS demuxer picks the fragment for a seek by the playlist's clock, while the audio inside
// a fragment starts later by the muxer's PTS-to-PCR offset (125 ms with GStreamer's mpegtsmux,
// up to 700 ms with FFmpeg's): a target in a fragment's first moments then sent the older hlsdemux
// (GStreamer 1.22) to that fragment, whose audio starts after the target, and playback began up
// to that offset late. So the demuxer is sent earlier by the offset, measured on each stream (the
// MPEG-TS demuxer's first audio after a segment against the fragment's start), and the segment it
// announces is moved back to the target, where the decoder clips the audio to the sample. Any
// lead beyond the offset costs a skip the download of the fragment before its target.
// The offset is measured against one fragment's first PCR; another fragment's may sit up to 100 ms
// (the longest PCR interval MPEG-TS allows) further from its audio.
constexpr int64_t kLeadMarginNs = 100'000'000;
// Until the offset is known (no audio yet), a lead beyond any muxer's.
constexpr int64_t kUnmeasuredLeadNs = 1'000'000'000;
// A larger difference is no muxer's offset but a gap in the stream; it is not taken.
constexpr int64_t kMaxAudioOffsetNs = 2'000'000'000;

using SharedRef = std::shared_ptr<SeekAlignment>;

template <typename T> void deleteHeld(gpointer held)
{
    delete static_cast<T*>(held);
}

// One demuxer source pad's view: the segment it last sent, and whether a buffer followed it yet.
struct PadWatch {
    SharedRef shared;
    guint32 segmentSeqnum = GST_SEQNUM_INVALID;
    bool awaitingBuffer = false;
};

// The first buffer after a segment, or null; notes a segment event as it passes.
GstBuffer* firstBufferAfterSegment(GstPadProbeInfo* info, PadWatch& watch)
{
    if (info->type & GST_PAD_PROBE_TYPE_BUFFER) {
        if (!watch.awaitingBuffer)
            return nullptr;
        watch.awaitingBuffer = false;
        GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        return GST_BUFFER_PTS_IS_VALID(buffer) ? buffer : nullptr;
    }
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (GST_EVENT_TYPE(event) == GST_EVENT_SEGMENT) {
        watch.segmentSeqnum = gst_event_get_seqnum(event);
        watch.awaitingBuffer = true;
    }
    return nullptr;
}

// Moves the start of the segment that answers our seek from where the demuxer was sent to the
// target, and notes where the first fragment after each segment starts.
GstPadProbeReturn watchHlsDemuxer(GstPad*, GstPadProbeInfo* info, gpointer held)
{
    auto& watch = *static_cast<PadWatch*>(held);
    auto& shared = *watch.shared;
    if (GstBuffer* first = firstBufferAfterSegment(info, watch)) {
        std::lock_guard lock(shared.mutex);
        shared.fragmentSeqnum = watch.segmentSeqnum;
        shared.fragmentStartNs = static_cast<int64_t>(GST_BUFFER_PTS(first));
        return GST_PAD_PROBE_OK;
    }
    if (!(info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM))
        return GST_PAD_PROBE_OK;
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (GST_EVENT_TYPE(event) != GST_EVENT_SEGMENT)
        return GST_PAD_PROBE_OK;
    int64_t target = 0;
    {
        std::lock_guard lock(shared.mutex);
        if (gst_event_get_seqnum(event) != shared.seekSeqnum)
            return GST_PAD_PROBE_OK;
        target = shared.target;
    }
    const GstSegment* segment = nullptr;
    gst_event_parse_segment(event, &segment);
    if (segment->format != GST_FORMAT_TIME || segment->rate <= 0 || segment->start >= static_cast<guint64>(target)
        || segment->time != segment->start)
        return GST_PAD_PROBE_OK;
    GstSegment moved;
    gst_segment_copy_into(segment, &moved);
    moved.start = static_cast<guint64>(target);
    moved.time = static_cast<guint64>(target);
    moved.position = static_cast<guint64>(target);
    GstEvent* replacement = gst_event_new_segment(&moved);
    gst_event_set_seqnum(replacement, gst_event_get_seqnum(event));
    gst_event_unref(event);
    GST_PAD_PROBE_INFO_DATA(info) = replacement;
    return GST_PAD_PROBE_OK;
}

// The MPEG-TS demuxer's first audio after a segment, against the start of the fragment it came
// from: the stream's audio offset.
GstPadProbeReturn watchTsDemuxer(GstPad*, GstPadProbeInfo* info, gpointer held)
{
    auto& watch = *static_cast<PadWatch*>(held);
    GstBuffer* first = firstBufferAfterSegment(info, watch);
    if (!first)
        return GST_PAD_PROBE_OK;
    auto& shared = *watch.shared;
    std::lock_guard lock(shared.mutex);
    if (shared.fragmentSeqnum != watch.segmentSeqnum || shared.fragmentStartNs < 0)
        return GST_PAD_PROBE_OK;
    const int64_t offset = static_cast<int64_t>(GST_BUFFER_PTS(first)) - shared.fragmentStartNs;
    if (offset < kMaxAudioOffsetNs)
        shared.audioOffsetNs = std::max<int64_t>(offset, 0);
    return GST_PAD_PROBE_OK;
}

// The MPEG-TS demuxer under the older HLS demuxer (GStreamer 1.22) starts the segment of a fresh
// start at its fragment's start, the clock reference, while the audio in it begins later by the
// muxer's offset (see kLeadMarginNs): the sink then held the first sample back that long on the
// clock (measured: 125 ms with GStreamer's muxer, the broadcaster's own), silence after every
// click before the station was heard. So the segment the decoder sends after a start or a flush
// begins at its first audio, and its stream time moves with it, so every sample keeps its
// position. A seek's segment starts at its target, where the decoder has clipped the audio
// already: it stays as it is. hlsdemux2 starts its segments at the first audio by itself.
GstPadProbeReturn startAtFirstAudio(GstPad* pad, GstPadProbeInfo* info, gpointer held)
{
    // Buffers and flush-stops both pass under the decoder's stream lock: no two calls at once.
    auto& awaitingFirst = *static_cast<bool*>(held);
    if (info->type & GST_PAD_PROBE_TYPE_EVENT_FLUSH) {
        if ((info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM)
            && GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_FLUSH_STOP)
            awaitingFirst = true;
        return GST_PAD_PROBE_OK;
    }
    if (!awaitingFirst)
        return GST_PAD_PROBE_OK;
    awaitingFirst = false;
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    GstEvent* event = gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0);
    if (!event)
        return GST_PAD_PROBE_OK;
    const GstSegment* segment = nullptr;
    gst_event_parse_segment(event, &segment);
    const GstClockTime pts = GST_BUFFER_PTS(buffer);
    if (segment->format == GST_FORMAT_TIME && segment->rate > 0 && GST_CLOCK_TIME_IS_VALID(pts) && pts > segment->start
        && (!GST_CLOCK_TIME_IS_VALID(segment->stop) || pts < segment->stop)) {
        GstSegment moved;
        gst_segment_copy_into(segment, &moved);
        moved.time = gst_segment_to_stream_time(segment, GST_FORMAT_TIME, pts);
        moved.start = pts;
        moved.position = pts;
        GstEvent* replacement = gst_event_new_segment(&moved);
        gst_event_set_seqnum(replacement, gst_event_get_seqnum(event));
        // Stored in place of the segment already sent, it goes out again ahead of this buffer.
        gst_pad_store_sticky_event(pad, replacement);
        gst_event_unref(replacement);
    }
    gst_event_unref(event);
    return GST_PAD_PROBE_OK;
}

void watchDecoderOutput(GstElement* decoder)
{
    GstPad* pad = gst_element_get_static_pad(decoder, "src");
    if (!pad)
        return;
    gst_pad_add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_FLUSH),
        startAtFirstAudio, new bool(true), deleteHeld<bool>);
    gst_object_unref(pad);
}

template <GstPadProbeCallback Probe> void onDemuxerPad(GstElement*, GstPad* pad, gpointer held)
{
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC)
        return;
    gst_pad_add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM | GST_PAD_PROBE_TYPE_BUFFER), Probe,
        new PadWatch { *static_cast<SharedRef*>(held) }, deleteHeld<PadWatch>);
}

template <GstPadProbeCallback Probe> void watchDemuxerPads(GstElement* demuxer, gpointer held)
{
    g_signal_connect_data(
        demuxer, "pad-added", G_CALLBACK(onDemuxerPad<Probe>), new SharedRef(*static_cast<SharedRef*>(held)),
        [](gpointer data, GClosure*) { delete static_cast<SharedRef*>(data); }, GConnectFlags(0));
}

// Every element the pipeline makes, at any depth, as it is added (before it starts).
void onElementAdded(GstBin*, GstBin*, GstElement* element, gpointer held)
{
    GstElementFactory* factory = gst_element_get_factory(element);
    const char* kind = factory ? GST_OBJECT_NAME(factory) : "";
    if (std::strcmp(kind, "hlsdemux") == 0) {
        {
            auto& shared = **static_cast<SharedRef*>(held);
            std::lock_guard lock(shared.mutex);
            shared.segmentsMoved = true;
        }
        watchDemuxerPads<watchHlsDemuxer>(element, held);
    }
    if (std::strcmp(kind, "tsdemux") == 0)
        watchDemuxerPads<watchTsDemuxer>(element, held);
    if (GST_IS_AUDIO_DECODER(element))
        watchDecoderOutput(element);
}

} // namespace

void SeekAlignment::watch(GstElement* pipeline, const std::shared_ptr<SeekAlignment>& alignment)
{
    g_signal_connect_data(
        pipeline, "deep-element-added", G_CALLBACK(onElementAdded), new SharedRef(alignment),
        [](gpointer data, GClosure*) { delete static_cast<SharedRef*>(data); }, GConnectFlags(0));
}

std::optional<int64_t> SeekAlignment::demuxerLeadNs()
{
    std::lock_guard lock(mutex);
    if (!segmentsMoved)
        return std::nullopt;
    return audioOffsetNs >= 0 ? audioOffsetNs + kLeadMarginNs : kUnmeasuredLeadNs;
}

int64_t SeekAlignment::windowAudioOffsetNs()
{
    std::lock_guard lock(mutex);
    return segmentsMoved ? std::max<int64_t>(audioOffsetNs, 0) : 0;
}

void SeekAlignment::seekSent(guint32 seqnum, int64_t targetNs)
{
    std::lock_guard lock(mutex);
    seekSeqnum = seqnum;
    target = targetNs;
}

} // namespace orvane::os
