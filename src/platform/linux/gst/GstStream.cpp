#include "gst/GstStream.h"

#include <glib-unix.h>
#include <gst/audio/gstaudiobasesink.h>
#include <gst/audio/gstaudiodecoder.h>
#include <gst/audio/streamvolume.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace orvane::os {

namespace {

// playbin's and playbin3's "flags": audio only, so no video or subtitle branch is ever built or decoded.
constexpr guint kPlayFlagAudio = 1u << 1;
// Without it playbin3 leaves the volume to a sink that has one, and most configured sinks do not.
constexpr guint kPlayFlagSoftVolume = 1u << 4;

// A lost stream is retried at once-ish, then less and less often, never slower than the cap,
// so a short network drop costs half a second and a long outage does not hammer the server.
constexpr int kFirstRetryMs = 500;
constexpr int kMaxRetryMs = 4000;
// How long a reopened stream must play before its outage counts as over.
constexpr int kRecoveredAfterMs = 5000;

// At most one flushing seek this often; see GstStream::seekPacer_.
constexpr int64_t kMinSeekIntervalNs = 400'000'000;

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

// A queue that refills after a seek and stays empty this long has starved the audio; on a slow
// link the fragments come in pieces that leave it empty for moments in between.
constexpr int kStarvedAfterMs = 150;

// How much more a stream that starved while refilling after a seek must hold before it plays
// again, in the buffering queue's percent: about a second of audio here, which rides out a slow
// link's hiccups (a playlist reload between fragments) without waiting for the whole mark.
constexpr int kCushionPercent = 20;

// A demuxer can stop fetching with no error at all: GStreamer 1.22's hlsdemux, playing a master
// playlist behind a redirect, reloaded the master after a 404 outage of 5 s, then went on reloading
// the media playlist every target duration but fetched no segment again, silent for good (once in
// five runs of GstFormsTest…/redirects.playbin). No data into the buffering queue for this long
// while playing is a lost stream, reopened like one; longer than any segment takes to come.
constexpr int kStalledAfterMs = 30'000;
constexpr int kStallCheckMs = 2'000;

// Posted on the bus by a queue's streaming thread when it ran dry.
constexpr const char* kUnderrunMessage = "orvane-underrun";

std::atomic<int> livePipelines { 0 };

int64_t steadyNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void pipelineFinalized(gpointer, GObject*)
{
    livePipelines.fetch_sub(1, std::memory_order_relaxed);
}

bool isLive(GstElement* pipeline)
{
    gint64 duration = -1;
    return !gst_element_query_duration(pipeline, GST_FORMAT_TIME, &duration) || duration <= 0;
}

// Errors that no retry can mend: the stream needs a decoder or element this system lacks.
bool isPermanent(const GError* error)
{
    return (error->domain == GST_CORE_ERROR && error->code == GST_CORE_ERROR_MISSING_PLUGIN)
        || (error->domain == GST_STREAM_ERROR && error->code == GST_STREAM_ERROR_CODEC_NOT_FOUND);
}

template <typename T> void deleteHeld(gpointer held)
{
    delete static_cast<T*>(held);
}

// Whether a queue is empty, and when data last came in; kept on the queue element, written by
// its streaming threads.
struct QueueFill {
    std::atomic<bool> empty { false };
    std::atomic<int64_t> lastInNs { 0 };
};
constexpr const char* kQueueFillKey = "orvane-queue-fill";

void postUnderrun(GstElement* queue, gpointer fill)
{
    static_cast<QueueFill*>(fill)->empty.store(true);
    gst_element_post_message(queue, gst_message_new_element(GST_OBJECT(queue), gst_structure_new_empty(kUnderrunMessage)));
}

GstPadProbeReturn noteQueueInput(GstPad*, GstPadProbeInfo*, gpointer held)
{
    auto* fill = static_cast<QueueFill*>(held);
    fill->lastInNs.store(steadyNowNs());
    fill->empty.store(false);
    return GST_PAD_PROBE_OK;
}

void onQueuePad(GstElement*, GstPad* pad, gpointer fill)
{
    if (GST_PAD_DIRECTION(pad) == GST_PAD_SINK)
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, noteQueueInput, fill, nullptr);
}

} // namespace

// The seek under way and the measured audio offset, shared with the demuxers' streaming threads.
struct GstStream::Shared {
    std::mutex mutex;
    guint32 seekSeqnum = GST_SEQNUM_INVALID;
    int64_t target = 0;
    // The first fragment's start after the HLS demuxer's latest segment event (by its seqnum).
    guint32 fragmentSeqnum = GST_SEQNUM_INVALID;
    int64_t fragmentStartNs = -1;
    // How much later than its fragment's start the audio begins (see kLeadMarginNs); -1 unknown.
    int64_t audioOffsetNs = -1;
    // Whether the pipeline has the older HLS demuxer, whose seek segments watchHlsDemuxer() moves.
    bool segmentsMoved = false;
    // Whether the probes for the older HLS demuxer are installed (EnginePath); set before the
    // pipeline is made, read only after.
    bool olderDemuxerProbes = false;
};

namespace {

using SharedRef = std::shared_ptr<GstStream::Shared>;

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
    auto& shared = **static_cast<SharedRef*>(held);
    if (shared.olderDemuxerProbes) {
        if (std::strcmp(kind, "hlsdemux") == 0) {
            {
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
    if (std::strcmp(kind, "multiqueue") == 0) {
        auto* fill = new QueueFill;
        g_object_set_data_full(G_OBJECT(element), kQueueFillKey, fill, deleteHeld<QueueFill>);
        g_signal_connect(element, "underrun", G_CALLBACK(postUnderrun), fill);
        g_signal_connect(element, "pad-added", G_CALLBACK(onQueuePad), fill);
    }
    if (GST_IS_AUDIO_DECODER(element))
        g_object_set(element, "min-latency", gint64(kDecodedBufferNs), nullptr);
    if (GST_IS_AUDIO_BASE_SINK(element))
        g_object_set(element, "buffer-time", kOutputBufferUs, "latency-time", kOutputPeriodUs, nullptr);
}

} // namespace

int GstStream::pipelinesAlive()
{
    return livePipelines.load(std::memory_order_relaxed);
}

GstStream::GstStream(
    std::string uri, EnginePath path, SinkFactory makeSink, std::shared_ptr<PipelineReaper> reaper)
    : uri_(std::move(uri))
    , path_(std::move(path))
    , makeSink_(std::move(makeSink))
    , reaper_(std::move(reaper))
    , retryTimer_([this] {
        if (wantPlaying_)
            reopen();
    })
    , recoveredTimer_([this] {
        inOutage_ = false;
        retryDelayMs_ = kFirstRetryMs;
    })
    , seekPacer_([this] {
        if (prerolled_ && !seeking_ && !broken_)
            startPendingSeekWhenDue();
    })
    , starvedTimer_([this] { onStarvedTimeout(); })
    , stallWatch_([this] { onStallWatch(); })
    , shared_(std::make_shared<Shared>())
    , retryDelayMs_(kFirstRetryMs)
{
    shared_->olderDemuxerProbes = path_.olderDemuxerProbes();
    if (!openPipeline()) {
        broken_ = true;
        return;
    }
    applyState();
}

void GstStream::onStarvedTimeout()
{
    auto* fill = bufferingQueue_ ? static_cast<QueueFill*>(g_object_get_data(G_OBJECT(bufferingQueue_), kQueueFillKey))
                                 : nullptr;
    if (!refilling_ || !fill || !fill->empty.load())
        return;
    const int64_t emptyForNs = steadyNowNs() - fill->lastInNs.load();
    if (emptyForNs < int64_t(kStarvedAfterMs) * 1'000'000) {
        starvedTimer_.start(int(kStarvedAfterMs - emptyForNs / 1'000'000));
        return;
    }
    // The queue reports no level below its highest while it refills, so wait for more above that.
    resumeAtPercent_ = std::min(100, bufferingPercent_ + kCushionPercent);
    applyState();
}

void GstStream::onStallWatch()
{
    // A pause stops the data and the watch alike, but a pause for buffering goes on watching: its
    // queue waits for the very data that stopped. The demuxer that stopped fetching after an outage
    // had let that queue run dry, so the pipeline was paused for buffering by then (under load, in 2
    // of 8 runs of GstFormsTest…/redirects.playbin), and a watch that counted only while playing
    // never fired: silent for good.
    if (!pipeline_ || broken_ || !wantPlaying_)
        return;
    auto* fill = bufferingQueue_ ? static_cast<QueueFill*>(g_object_get_data(G_OBJECT(bufferingQueue_), kQueueFillKey))
                                 : nullptr;
    const int64_t lastIn = std::max(fill ? fill->lastInNs.load() : 0, stallWatchSinceNs_);
    if (!seeking_ && fill && steadyNowNs() - lastIn > int64_t(kStalledAfterMs) * 1'000'000) {
        fail("no data came for " + std::to_string(kStalledAfterMs / 1000) + " s", true);
        return;
    }
    stallWatch_.start(kStallCheckMs);
}

GstStream::~GstStream()
{
    stallWatch_.stop();
    retryTimer_.stop();
    seekPacer_.stop();
    starvedTimer_.stop();
    dropPipeline();
    gst_object_replace(&bufferingQueue_, nullptr);
}

bool GstStream::openPipeline()
{
    GstElement* pipeline = gst_element_factory_make(path_.playbin.c_str(), nullptr);
    if (!pipeline) {
        std::fprintf(
            stderr, "orvanemenu: GStreamer has no %s element; %s will not play\n", path_.playbin.c_str(), uri_.c_str());
        return false;
    }
    gst_object_ref_sink(pipeline);
    livePipelines.fetch_add(1, std::memory_order_relaxed);
    g_object_weak_ref(G_OBJECT(pipeline), pipelineFinalized, nullptr);

    g_object_set(pipeline, "uri", uri_.c_str(), "flags", kPlayFlagAudio | kPlayFlagSoftVolume, nullptr);
    if (GstElement* audioSink = makeSink_ ? makeSink_() : nullptr)
        g_object_set(pipeline, "audio-sink", audioSink, nullptr);
    if (GstElement* videoSink = gst_element_factory_make("fakesink", nullptr))
        g_object_set(pipeline, "video-sink", videoSink, nullptr);
    gst_stream_volume_set_volume(GST_STREAM_VOLUME(pipeline), GST_STREAM_VOLUME_FORMAT_CUBIC, volume_);
    g_signal_connect_data(pipeline, "deep-element-added", G_CALLBACK(onElementAdded), new SharedRef(shared_),
        [](gpointer data, GClosure*) { delete static_cast<SharedRef*>(data); }, GConnectFlags(0));

    if (path_.demuxerStartGuard())
        guard_ = DemuxerStartGuard::watch(pipeline);
    bus_ = gst_element_get_bus(pipeline);
    GPollFD pollFd {};
    gst_bus_get_pollfd(bus_, &pollFd);
    // The descriptor is readable while messages wait; they are popped here, on the main thread,
    // all that wait at each wake-up (a bus watch would hand over one per main-loop turn).
    busWatch_.reset(g_unix_fd_add(pollFd.fd, G_IO_IN, &GstStream::onBusReadable, this));
    pipeline_ = pipeline;
    return true;
}

void GstStream::dropPipeline()
{
    if (!pipeline_)
        return;
    // This may run from the watch's own callback (an error read off the bus); GLib lets a source
    // go while it dispatches.
    busWatch_.reset();
    // Silent at once, though stopping the pipeline's threads takes the reaper a moment.
    g_object_set(pipeline_, "mute", TRUE, nullptr);
    gst_object_unref(bus_);
    bus_ = nullptr;
    reaper_->release(pipeline_, std::move(guard_));
    pipeline_ = nullptr;
}

void GstStream::setVolume(double volume)
{
    volume_ = volume;
    if (pipeline_)
        gst_stream_volume_set_volume(GST_STREAM_VOLUME(pipeline_), GST_STREAM_VOLUME_FORMAT_CUBIC, volume);
}

void GstStream::setPlaying(bool playing)
{
    wantPlaying_ = playing;
    if (broken_) {
        if (playing)
            reopen();
        else
            retryTimer_.stop();
        return;
    }
    applyState();
}

std::optional<int64_t> GstStream::positionNs() const
{
    if (seekTarget_)
        return seekTarget_;
    if (!pipeline_ || broken_ || !prerolled_)
        return std::nullopt;
    gint64 position = -1;
    if (gst_element_query_position(pipeline_, GST_FORMAT_TIME, &position) && position >= 0)
        return position;
    return std::nullopt;
}

std::optional<std::pair<int64_t, int64_t>> GstStream::seekableRangeNs() const
{
    if (!pipeline_ || broken_)
        return std::nullopt;
    std::optional<std::pair<int64_t, int64_t>> range;
    GstQuery* query = gst_query_new_seeking(GST_FORMAT_TIME);
    if (gst_element_query(pipeline_, query)) {
        GstFormat format = GST_FORMAT_UNDEFINED;
        gboolean seekable = FALSE;
        gint64 start = -1;
        gint64 end = -1;
        gst_query_parse_seeking(query, &format, &seekable, &start, &end);
        if (seekable && format == GST_FORMAT_TIME && start >= 0 && end > start)
            range = std::pair<int64_t, int64_t>(start, end);
    }
    gst_query_unref(query);
    return range;
}

int64_t GstStream::seek(int64_t positionNs)
{
    positionNs = std::max<int64_t>(positionNs, 0);
    // A reopened stream starts a new axis, so a target on the old one would mean nothing.
    if (!pipeline_ || broken_)
        return positionNs;
    // The older hlsdemux's window starts at its first fragment's clock reference, and the audio in
    // that fragment only the muxer's offset later (0.7 s with FFmpeg's, see kLeadMarginNs): a skip
    // clamped to the window's start landed there, and the position told was that much early. The
    // target moves to the window's first audio, which is what the listener hears.
    int64_t audioOffsetNs = 0;
    {
        std::lock_guard lock(shared_->mutex);
        audioOffsetNs = shared_->segmentsMoved ? shared_->audioOffsetNs : 0;
    }
    // The query goes into the demuxer, whose streaming threads take the shared lock: not under it.
    const auto range = audioOffsetNs > 0 ? seekableRangeNs() : std::nullopt;
    if (range && positionNs < range->first + audioOffsetNs)
        positionNs = std::min(range->first + audioOffsetNs, range->second);
    seekTarget_ = positionNs;
    pendingSeek_ = positionNs;
    if (!prerolled_ || seeking_)
        return positionNs;
    startPendingSeekWhenDue();
    return positionNs;
}

void GstStream::startPendingSeekWhenDue()
{
    if (!pendingSeek_ || seekPacer_.isActive())
        return;
    const int64_t waitNs = path_.seekSpacing() ? lastSeekStartedNs_ + kMinSeekIntervalNs - steadyNowNs() : 0;
    if (waitNs > 0) {
        seekPacer_.start(int((waitNs + 999'999) / 1'000'000));
        return;
    }
    const int64_t target = *pendingSeek_;
    pendingSeek_.reset();
    startSeek(target);
}

void GstStream::startSeek(int64_t positionNs)
{
    const auto flags = static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE);
    lastSeekStartedNs_ = steadyNowNs();
    // The demuxer is sent ahead of the target by the audio offset (see kLeadMarginNs), never
    // before the window, where it would not find a fragment.
    std::optional<int64_t> lead;
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->segmentsMoved)
            lead = shared_->audioOffsetNs >= 0 ? shared_->audioOffsetNs + kLeadMarginNs : kUnmeasuredLeadNs;
    }
    int64_t demuxerStart = positionNs;
    if (const auto range = seekableRangeNs(); lead && range && positionNs >= range->first)
        demuxerStart = std::max(range->first, positionNs - *lead);
    GstEvent* seek = gst_event_new_seek(
        1.0, GST_FORMAT_TIME, flags, GST_SEEK_TYPE_SET, demuxerStart, GST_SEEK_TYPE_NONE, GST_CLOCK_TIME_NONE);
    {
        std::lock_guard lock(shared_->mutex);
        shared_->seekSeqnum = gst_event_get_seqnum(seek);
        shared_->target = positionNs;
    }
    baseTimeBeforeFlush_ = gst_element_get_base_time(pipeline_);
    if (gst_element_send_event(pipeline_, seek)) {
        seeking_ = true;
        seekTarget_ = positionNs;
        // The pipeline stays playing: it prerolls at the new place within milliseconds when the
        // data comes quickly, and a queue that stays dry meanwhile pauses it (starvedTimer_).
        refilling_ = true;
        resumeAtPercent_ = 0;
        applyState();
    } else {
        // Refused (outside the window): playback goes on from where it was.
        seekTarget_.reset();
        baseTimeBeforeFlush_.reset();
    }
}

void GstStream::applyState()
{
    if (!pipeline_)
        return;
    // While the demuxer refills after a seek or a stall the clock waits with it, so nothing
    // already downloaded is skipped as late.
    const bool buffered = bufferingPercent_ >= 100 || (refilling_ && bufferingPercent_ >= resumeAtPercent_);
    // PLAYING only once the first preroll is done. A bin of GStreamer 1.22 that finishes its
    // first preroll with PLAYING as its target leaves the rest to a queued "continue" and sets its
    // next state to PAUSED; a PAUSED asked before that runs is then taken as already under way
    // (returns ASYNC, the continue is cancelled), and the PLAYING after it too, so the pipeline
    // stayed PAUSED with PLAYING pending for good (gstbin.c bin_handle_async_done, gstelement.c
    // gst_element_set_state_func). The buffering messages of the first fill asked exactly that.
    const GstState target
        = wantPlaying_ && buffered && (prerolled_ || neverPrerolls_) ? GST_STATE_PLAYING : GST_STATE_PAUSED;
    if (target == requestedState_)
        return;
    requestedState_ = target;
    const GstStateChangeReturn result = setPipelineState(target);
    if (result == GST_STATE_CHANGE_FAILURE) {
        fail("the pipeline could not start", true);
    } else if (result == GST_STATE_CHANGE_NO_PREROLL && !neverPrerolls_) {
        // A live source has no preroll to wait for.
        neverPrerolls_ = true;
        applyState();
    }
}

// A flushing seek restarts the pipeline's running time: the sink's flush resets it to 0, and the
// pipeline takes a new base time from that when it next goes to PLAYING. But a pipeline still in
// PLAYING after the flush (GStreamer 1.22.0 was, now and then, under load) that is paused before
// then takes its running-time snapshot against the old base time, over the reset, and plays on
// from the running time it had before the seek, ahead of the new segment's by that much: the sink
// let all audio up to there through at once as late (a real output drops it), and the position
// told was that far ahead. Seen in GstFormsTest…/segments_10s_256k_stereo_48k.playbin under load:
// paused 20 ms after the flush of a skip 3.2 s into playback, the pipeline logged a start time of
// 3.219 s right after the flush's reset to 0, the sink rendered 3.35 s of audio in 41 ms, and the
// position read 3.2 s ahead; after an hour of listening it would be an hour. So until a new base
// time is chosen after the flush, a pause leaves the running time at the flush's reset.
GstStateChangeReturn GstStream::setPipelineState(GstState state)
{
    const GstStateChangeReturn result = gst_element_set_state(pipeline_, state);
    if (state == GST_STATE_PAUSED && baseTimeBeforeFlush_) {
        if (gst_element_get_base_time(pipeline_) == *baseTimeBeforeFlush_)
            gst_element_set_start_time(pipeline_, 0);
        else
            baseTimeBeforeFlush_.reset();
    }
    return result;
}

gboolean GstStream::onBusReadable(gint, GIOCondition, gpointer self)
{
    static_cast<GstStream*>(self)->readBus();
    // A pipeline dropped meanwhile took its watch with it; GLib ignores what a removed source returns.
    return G_SOURCE_CONTINUE;
}

void GstStream::readBus()
{
    // A message may end this pipeline (fail() drops it); the rest of its messages go with it.
    while (bus_) {
        GstMessage* message = gst_bus_pop(bus_);
        if (!message)
            break;
        handleMessage(message);
        gst_message_unref(message);
    }
}

void GstStream::handleMessage(GstMessage* message)
{
    const bool fromPipeline = GST_MESSAGE_SRC(message) == GST_OBJECT(pipeline_);
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ERROR: {
        if (broken_)
            break;
        GError* error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        const bool permanent = error && isPermanent(error);
        fail(error ? error->message : "unknown error", !permanent);
        g_clear_error(&error);
        break;
    }
    case GST_MESSAGE_EOS:
        // A live radio stream has no end: an end means the server stopped sending.
        if (!broken_ && isLive(pipeline_))
            fail("the stream ended", true);
        break;
    case GST_MESSAGE_BUFFERING: {
        if (broken_)
            break;
        gint percent = 100;
        gst_message_parse_buffering(message, &percent);
        bufferingPercent_ = percent;
        if (GST_MESSAGE_SRC(message) != bufferingQueue_)
            gst_object_replace(&bufferingQueue_, GST_MESSAGE_SRC(message));
        if (percent >= 100)
            refilling_ = false;
        applyState();
        break;
    }
    case GST_MESSAGE_ELEMENT:
        if (!broken_ && gst_message_has_name(message, kUnderrunMessage))
            onUnderrun(GST_MESSAGE_SRC(message));
        break;
    case GST_MESSAGE_ASYNC_DONE:
        if (!fromPipeline || broken_)
            break;
        prerolled_ = true;
        applyState();
        if (seeking_) {
            seeking_ = false;
            // A skip asked for meanwhile still counts from its own target.
            seekTarget_ = pendingSeek_;
        }
        startPendingSeekWhenDue();
        break;
    case GST_MESSAGE_STATE_CHANGED: {
        if (!fromPipeline)
            break;
        GstState newState = GST_STATE_NULL;
        gst_message_parse_state_changed(message, nullptr, &newState, nullptr);
        if (newState == GST_STATE_PLAYING) {
            // A pause stops the data and the watch alike: it counts from here.
            if (!stallWatch_.isActive()) {
                stallWatchSinceNs_ = steadyNowNs();
                stallWatch_.start(kStallCheckMs);
            }
            // An outage is over once the stream has played a while: a server that fails again
            // right after it came back is still the same outage, reported once.
            if (inOutage_ && !recoveredTimer_.isActive())
                recoveredTimer_.start(kRecoveredAfterMs);
        }
        break;
    }
    case GST_MESSAGE_CLOCK_LOST:
        if (requestedState_ == GST_STATE_PLAYING) {
            setPipelineState(GST_STATE_PAUSED);
            gst_element_set_state(pipeline_, GST_STATE_PLAYING);
        }
        break;
    case GST_MESSAGE_LATENCY:
        gst_bin_recalculate_latency(GST_BIN(pipeline_));
        break;
    default:
        break;
    }
}

void GstStream::onUnderrun(GstObject* queue)
{
    // A queue is empty while it waits for the first data after a seek; once the new place has
    // prerolled, the buffering queue staying empty means the network is slower than the audio.
    if (!refilling_ || seeking_ || queue != bufferingQueue_ || bufferingPercent_ >= 100)
        return;
    if (!starvedTimer_.isActive())
        starvedTimer_.start(kStarvedAfterMs);
}

void GstStream::fail(const std::string& why, bool retry)
{
    if (!inOutage_) {
        inOutage_ = true;
        const char* next = !retry ? "giving up until it is played again"
            : wantPlaying_        ? "reconnecting"
                                  : "reconnecting when it is played";
        // The older HLS demuxer puts the failing element's whole debug trail into its message.
        const std::string reason = why.substr(0, why.find('\n'));
        std::fprintf(stderr, "orvanemenu: lost the stream %s (%s); %s\n", uri_.c_str(), reason.c_str(), next);
    }
    broken_ = true;
    recoveredTimer_.stop();
    // Every download and thread stops; a new pipeline is made from the URI when retried.
    dropPipeline();
    resetPlaybackState();
    if (retry && wantPlaying_) {
        retryTimer_.start(retryDelayMs_);
        retryDelayMs_ = std::min(retryDelayMs_ * 2, kMaxRetryMs);
    }
}

void GstStream::reopen()
{
    retryTimer_.stop();
    dropPipeline();
    resetPlaybackState();
    if (!openPipeline())
        return;
    broken_ = false;
    applyState();
}

void GstStream::resetPlaybackState()
{
    requestedState_ = GST_STATE_NULL;
    prerolled_ = false;
    neverPrerolls_ = false;
    seeking_ = false;
    baseTimeBeforeFlush_.reset();
    pendingSeek_.reset();
    seekTarget_.reset();
    seekPacer_.stop();
    bufferingPercent_ = 100;
    refilling_ = false;
    resumeAtPercent_ = 0;
    starvedTimer_.stop();
    stallWatch_.stop();
    gst_object_replace(&bufferingQueue_, nullptr);
}

} // namespace orvane::os
