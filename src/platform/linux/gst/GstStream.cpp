#include "gst/GstStream.h"

#include <QSocketNotifier>

#include <gst/audio/streamvolume.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace orvane::os {

namespace {

// playbin3's "flags": audio only, so no video or subtitle branch is ever built or decoded.
constexpr guint kPlayFlagAudio = 1u << 1;
// Without it playbin3 leaves the volume to a sink that has one, and most configured sinks do not.
constexpr guint kPlayFlagSoftVolume = 1u << 4;

// A lost stream is retried at once-ish, then less and less often, never slower than the cap,
// so a short network drop costs half a second and a long outage does not hammer the server.
constexpr int kFirstRetryMs = 500;
constexpr int kMaxRetryMs = 4000;

// GStreamer 1.22's adaptive demuxers (hlsdemux2) start a download thread when they go to
// PAUSED and, when stopped before that thread has entered its main loop, wait for it forever.
// So a demuxer is never stopped within this time of its start.
constexpr int64_t kDemuxerStartGraceNs = 200'000'000;
// At most one flushing seek this often; see GstStream::seekPacer_.
constexpr int64_t kMinSeekIntervalNs = 400'000'000;

std::atomic<int> livePipelines { 0 };

int64_t steadyNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool isAdaptiveDemuxer(GstObject* object)
{
    for (GType type = G_OBJECT_TYPE(object); type; type = g_type_parent(type)) {
        if (std::strcmp(g_type_name(type), "GstAdaptiveDemux2") == 0)
            return true;
    }
    return false;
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

} // namespace

int GstStream::pipelinesAlive()
{
    return livePipelines.load(std::memory_order_relaxed);
}

GstStream::GstStream(std::string uri, GstElement* audioSink)
    : uri_(std::move(uri))
    , retryDelayMs_(kFirstRetryMs)
{
    pipeline_ = gst_element_factory_make("playbin3", nullptr);
    if (!pipeline_) {
        if (audioSink)
            gst_object_unref(gst_object_ref_sink(audioSink));
        std::fprintf(stderr, "orvanemenu: GStreamer has no playbin3 element; %s will not play\n", uri_.c_str());
        broken_ = true;
        return;
    }
    gst_object_ref_sink(pipeline_);
    livePipelines.fetch_add(1, std::memory_order_relaxed);
    g_object_weak_ref(G_OBJECT(pipeline_), pipelineFinalized, nullptr);

    g_object_set(pipeline_, "uri", uri_.c_str(), "flags", kPlayFlagAudio | kPlayFlagSoftVolume, nullptr);
    if (audioSink)
        g_object_set(pipeline_, "audio-sink", audioSink, nullptr);
    if (GstElement* videoSink = gst_element_factory_make("fakesink", nullptr))
        g_object_set(pipeline_, "video-sink", videoSink, nullptr);

    bus_ = gst_element_get_bus(pipeline_);
    gst_bus_set_sync_handler(bus_, &GstStream::onSyncMessage, this, nullptr);
    GPollFD pollFd {};
    gst_bus_get_pollfd(bus_, &pollFd);
    // The descriptor is readable while messages wait; they are popped here, on the main thread.
    busNotifier_ = std::make_unique<QSocketNotifier>(pollFd.fd, QSocketNotifier::Read);
    QObject::connect(busNotifier_.get(), &QSocketNotifier::activated, busNotifier_.get(), [this] { readBus(); });

    retryTimer_.setSingleShot(true);
    QObject::connect(&retryTimer_, &QTimer::timeout, &retryTimer_, [this] {
        if (wantPlaying_)
            reopen();
    });

    seekPacer_.setSingleShot(true);
    QObject::connect(&seekPacer_, &QTimer::timeout, &seekPacer_, [this] {
        if (prerolled_ && !seeking_ && !broken_)
            startPendingSeekWhenDue();
    });

    applyState();
}

GstStream::~GstStream()
{
    retryTimer_.stop();
    seekPacer_.stop();
    busNotifier_.reset();
    if (!pipeline_)
        return;
    stopPipeline();
    gst_bus_set_sync_handler(bus_, nullptr, nullptr, nullptr);
    gst_bus_set_flushing(bus_, TRUE);
    gst_object_unref(bus_);
    gst_object_unref(pipeline_);
}

void GstStream::setVolume(double volume)
{
    if (pipeline_)
        gst_stream_volume_set_volume(GST_STREAM_VOLUME(pipeline_), GST_STREAM_VOLUME_FORMAT_CUBIC, volume);
}

void GstStream::setPlaying(bool playing)
{
    wantPlaying_ = playing;
    if (!pipeline_)
        return;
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

void GstStream::seek(int64_t positionNs)
{
    // A reopened stream starts a new axis, so a target on the old one would mean nothing.
    if (!pipeline_ || broken_)
        return;
    positionNs = std::max<int64_t>(positionNs, 0);
    seekTarget_ = positionNs;
    pendingSeek_ = positionNs;
    if (!prerolled_ || seeking_)
        return;
    startPendingSeekWhenDue();
}

void GstStream::startPendingSeekWhenDue()
{
    if (!pendingSeek_ || seekPacer_.isActive())
        return;
    const int64_t waitNs = lastSeekStartedNs_ + kMinSeekIntervalNs - steadyNowNs();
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
    if (gst_element_seek_simple(pipeline_, GST_FORMAT_TIME, flags, positionNs)) {
        seeking_ = true;
        seekTarget_ = positionNs;
    } else {
        // Refused (outside the window): playback goes on from where it was.
        seekTarget_.reset();
    }
}

void GstStream::applyState()
{
    // While the demuxer refills after a seek or a stall the clock waits with it, so nothing
    // already downloaded is skipped as late.
    const GstState target = wantPlaying_ && bufferingPercent_ >= 100 ? GST_STATE_PLAYING : GST_STATE_PAUSED;
    if (target == requestedState_)
        return;
    requestedState_ = target;
    if (gst_element_set_state(pipeline_, target) == GST_STATE_CHANGE_FAILURE)
        fail("the pipeline could not start", true);
}

void GstStream::readBus()
{
    while (GstMessage* message = gst_bus_pop(bus_)) {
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
        applyState();
        break;
    }
    case GST_MESSAGE_ASYNC_DONE:
        if (!fromPipeline || broken_)
            break;
        prerolled_ = true;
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
            inOutage_ = false;
            retryDelayMs_ = kFirstRetryMs;
        }
        break;
    }
    case GST_MESSAGE_CLOCK_LOST:
        if (requestedState_ == GST_STATE_PLAYING) {
            gst_element_set_state(pipeline_, GST_STATE_PAUSED);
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

void GstStream::fail(const std::string& why, bool retry)
{
    if (!inOutage_) {
        inOutage_ = true;
        const char* next = !retry ? "giving up until it is played again"
            : wantPlaying_        ? "reconnecting"
                                  : "reconnecting when it is played";
        std::fprintf(stderr, "orvanemenu: lost the stream %s (%s); %s\n", uri_.c_str(), why.c_str(), next);
    }
    broken_ = true;
    // Stop every download and thread now; the pipeline is rebuilt from its URI when retried.
    stopPipeline();
    resetPlaybackState();
    if (retry && wantPlaying_) {
        retryTimer_.start(retryDelayMs_);
        retryDelayMs_ = std::min(retryDelayMs_ * 2, kMaxRetryMs);
    }
}

void GstStream::reopen()
{
    retryTimer_.stop();
    stopPipeline();
    resetPlaybackState();
    broken_ = false;
    g_object_set(pipeline_, "uri", uri_.c_str(), nullptr);
    applyState();
}

void GstStream::stopPipeline()
{
    // The order of the flag and the time pairs with onSyncMessage: either it sees the stop
    // coming and holds the demuxer's start, or this sees the start and waits out the rest.
    stopping_.store(true);
    const int64_t started = demuxerStartedAt_.load();
    if (started >= 0) {
        const int64_t wait = started + kDemuxerStartGraceNs - steadyNowNs();
        if (wait > 0)
            g_usleep(static_cast<gulong>(wait / 1000));
    }
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    demuxerStartedAt_.store(-1);
    stopping_.store(false);
}

GstBusSyncReply GstStream::onSyncMessage(GstBus*, GstMessage* message, gpointer data)
{
    // Runs in the thread that changed the demuxer's state, while it still holds that state:
    // a stop of the demuxer waits behind it.
    if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_STATE_CHANGED || !isAdaptiveDemuxer(GST_MESSAGE_SRC(message)))
        return GST_BUS_PASS;
    GstState oldState = GST_STATE_NULL;
    GstState newState = GST_STATE_NULL;
    gst_message_parse_state_changed(message, &oldState, &newState, nullptr);
    if (oldState == GST_STATE_READY && newState == GST_STATE_PAUSED) {
        auto* self = static_cast<GstStream*>(data);
        self->demuxerStartedAt_.store(steadyNowNs());
        if (self->stopping_.load())
            g_usleep(kDemuxerStartGraceNs / 1000);
    }
    return GST_BUS_PASS;
}

void GstStream::resetPlaybackState()
{
    requestedState_ = GST_STATE_NULL;
    prerolled_ = false;
    seeking_ = false;
    pendingSeek_.reset();
    seekTarget_.reset();
    seekPacer_.stop();
    bufferingPercent_ = 100;
}

} // namespace orvane::os
