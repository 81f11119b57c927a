#include "gst/GstStream.h"

#include "gst/PipelineTuning.h"
#include "gst/QueueFill.h"
#include "gst/SteadyClock.h"

#include <glib-unix.h>
#include <gst/audio/streamvolume.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace orvane::os {

namespace {

// A lost stream is retried at once-ish, then less and less often, never slower than the cap,
// so a short network drop costs half a second and a long outage does not hammer the server.
constexpr int kFirstRetryMs = 500;
constexpr int kMaxRetryMs = 4000;
// How long a reopened stream must play before its outage counts as over.
constexpr int kRecoveredAfterMs = 5000;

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

std::atomic<int> livePipelines { 0 };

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

GstStream::GstStream(std::string uri, std::string shownAs, EnginePath path, SinkFactory makeSink,
    std::shared_ptr<PipelineReaper> reaper)
    : uri_(std::move(uri))
    , shownAs_(std::move(shownAs))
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
    , retryDelayMs_(kFirstRetryMs)
{
    if (path_.olderDemuxerProbes())
        alignment_ = std::make_shared<SeekAlignment>();
    if (!openPipeline()) {
        broken_ = true;
        return;
    }
    applyState();
}

void GstStream::onStarvedTimeout()
{
    QueueFill* fill = queueFillOf(bufferingQueue_);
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
    QueueFill* fill = queueFillOf(bufferingQueue_);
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
    GstElement* pipeline = makePlaybin(path_, uri_, makeSink_, volume_);
    if (!pipeline) {
        std::fprintf(
            stderr, "orvanemenu: GStreamer has no %s element; %s will not play\n", path_.playbin.c_str(), shownAs_.c_str());
        return false;
    }
    livePipelines.fetch_add(1, std::memory_order_relaxed);
    g_object_weak_ref(G_OBJECT(pipeline), pipelineFinalized, nullptr);
    if (alignment_)
        SeekAlignment::watch(pipeline, alignment_);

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
        std::fprintf(stderr, "orvanemenu: lost the stream %s (%s); %s\n", shownAs_.c_str(), reason.c_str(), next);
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
