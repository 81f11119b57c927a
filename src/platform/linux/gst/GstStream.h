#pragma once
// One playbin pipeline playing one stream URI. Lives on the main thread: the pipeline's bus is
// read there, through the bus's file descriptor; GStreamer's threads touch nothing of this object
// but the seek alignment (OlderDemuxerProbes.h) and the queue's fill (QueueFill.h).
//
// The stream's states, and what moves it between them (GstStream.cpp; seeks in GstStreamSeeks.cpp):
//
//   state        what holds                          pipeline   leaves for
//   loading      made, first preroll not done        PAUSED     ready: ASYNC_DONE (or a live source:
//                                                               NO_PREROLL); broken: error
//   ready        prerolled, not wanted playing       PAUSED     playing: setPlaying(true)
//   playing      wanted, buffered (or refilling      PLAYING    ready: setPlaying(false); buffering:
//                above its mark)                                percent < 100; seeking: seek();
//                                                               broken: error, EOS, 30 s without data
//   buffering    wanted, queue below 100 %           PAUSED     playing: percent back to 100
//   seeking      flushing seek sent, no ASYNC_DONE   as wanted  playing/ready: ASYNC_DONE, then the
//                yet (refilling_, seekTarget_)                  seek asked for meanwhile (pendingSeek_)
//   broken       pipeline dropped after a failure    none       loading: retry timer or setPlaying(true)
//                                                               reopens it (a permanent error waits
//                                                               for setPlaying(true))
//
// Seeks asked for before the first preroll or during a seek wait in pendingSeek_ (the last wins);
// on hlsdemux2 they are also spaced by seekPacer_. After a seek the stream plays at once from the
// new place (refilling) unless the queue stays dry for kStarvedAfterMs (starvedTimer_), which sets
// a higher mark to resume at. An outage runs from the first failure until the reopened stream has
// played kRecoveredAfterMs (recoveredTimer_): one report, and a retry delay doubling from 0.5 s to 4 s.
#include "core/GLibRef.h"
#include "gst/EnginePath.h"
#include "gst/MainContextTimer.h"
#include "gst/OlderDemuxerProbes.h"
#include "gst/PipelineReaper.h"

#include <gst/gst.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvane::os {

class GstStream {
public:
    // Makes the audio sink of each pipeline (a new one for every reopening); null: the default.
    using SinkFactory = std::function<GstElement*()>;

    // Starts loading at once (prerolls paused) in a pipeline made of `path`'s playbin, with the
    // workarounds it names. Dropped pipelines go to `reaper`.
    // `shownAs` names the stream in messages.
    GstStream(std::string uri, std::string shownAs, EnginePath path, SinkFactory makeSink,
        std::shared_ptr<PipelineReaper> reaper);
    // Silences the pipeline at once and hands it to the reaper, which stops and releases it.
    ~GstStream();
    GstStream(const GstStream&) = delete;
    GstStream& operator=(const GstStream&) = delete;

    // Whether audio should be heard. While it should, a failed or ended stream is reopened.
    void setPlaying(bool playing);
    // The position on the stream's own axis (0 = its first segment when it was opened); the
    // target of a seek still under way; none when not known yet.
    std::optional<int64_t> positionNs() const;
    // The seekable window as start and end on the same axis; none when not seekable.
    std::optional<std::pair<int64_t, int64_t>> seekableRangeNs() const;
    // An exact seek; one asked for before the stream is ready, or while a seek is under way,
    // runs when it can (the last one asked wins). A target outside the window is refused. Returns
    // the target taken, which the start of the window may have moved to its first audio.
    int64_t seek(int64_t positionNs);
    // Loudness on the cubic scale (0 silent, 1 full), kept for every pipeline made on reopening.
    void setVolume(double volume);

    // Pipelines made by this class and not yet finalised by GStreamer, for leak checks.
    static int pipelinesAlive();

private:
    bool openPipeline();
    void dropPipeline();
    static gboolean onBusReadable(gint fd, GIOCondition condition, gpointer self);
    void readBus();
    void handleMessage(GstMessage* message);
    void applyState();
    GstStateChangeReturn setPipelineState(GstState state);
    void startSeek(int64_t positionNs);
    void onUnderrun(GstObject* queue);
    void onStarvedTimeout();
    void onStallWatch();
    void startPendingSeekWhenDue();
    void fail(const std::string& why, bool retry);
    void reopen();
    void resetPlaybackState();

    std::string uri_;
    std::string shownAs_;
    EnginePath path_;
    SinkFactory makeSink_;
    std::shared_ptr<PipelineReaper> reaper_;
    GstElement* pipeline_ = nullptr;
    GstBus* bus_ = nullptr;
    std::shared_ptr<DemuxerStartGuard> guard_;
    // The bus's file descriptor, watched on the main context while this pipeline is ours.
    GSourceId busWatch_;
    MainContextTimer retryTimer_;
    MainContextTimer recoveredTimer_;
    GstState requestedState_ = GST_STATE_VOID_PENDING;
    bool wantPlaying_ = false;
    bool prerolled_ = false;
    // The pipeline answered PAUSED with no preroll (a live source): PLAYING need not wait for one.
    bool neverPrerolls_ = false;
    bool seeking_ = false;
    // The pipeline's base time when the latest flushing seek was sent, until a new one is chosen
    // (see setPipelineState).
    std::optional<GstClockTime> baseTimeBeforeFlush_;
    std::optional<int64_t> pendingSeek_;
    std::optional<int64_t> seekTarget_;
    // Flushing seeks are spaced out where the path asks for it (EnginePath::seekSpacing):
    // hlsdemux2 (GStreamer 1.22) crashes its download thread when they come back to back, as a
    // held media key sends them. Skips asked for in between are folded into the pending target,
    // so none is lost.
    MainContextTimer seekPacer_;
    int64_t lastSeekStartedNs_ = 0;
    int bufferingPercent_ = 100;
    // After a seek the queues refill from empty: audio plays as soon as the new place is
    // prerolled, without waiting for the buffering mark, unless the queue stays dry meanwhile.
    bool refilling_ = false;
    // While refilling, the buffering percent it plays at (see kCushionPercent).
    int resumeAtPercent_ = 0;
    // Armed when that queue runs dry; pauses when it stayed dry (see kStarvedAfterMs).
    MainContextTimer starvedTimer_;
    // Looks while playing whether data still comes (see kStalledAfterMs); from when it looks.
    MainContextTimer stallWatch_;
    int64_t stallWatchSinceNs_ = 0;
    // The queue whose buffering the pipeline follows (a reference held).
    GstObject* bufferingQueue_ = nullptr;
    // The older hlsdemux's path only (EnginePath::olderDemuxerProbes); null on the other.
    std::shared_ptr<SeekAlignment> alignment_;
    // The pipeline failed or ended and waits to be reopened.
    bool broken_ = false;
    // From a failure until audio plays again: one report, and a growing delay between retries.
    bool inOutage_ = false;
    int retryDelayMs_;
    // Applied to every pipeline this stream makes (cubic, as a volume control feels).
    double volume_ = 1.0;
};

} // namespace orvane::os
