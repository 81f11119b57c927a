#pragma once
// One playbin3 pipeline playing one stream URI. Lives on the main thread: the pipeline's bus is
// read there, through the bus's file descriptor; GStreamer's threads touch nothing of this object
// but two atomics (see onSyncMessage).
#include <gst/gst.h>

#include <QTimer>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class QSocketNotifier;

namespace orvane::os {

class GstStream {
public:
    // Starts loading at once (prerolls paused). Takes the floating reference of `audioSink`.
    GstStream(std::string uri, GstElement* audioSink);
    // Stops the pipeline and releases it, its threads and its connections before returning.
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
    // runs when it can (the last one asked wins). A target outside the window is refused.
    void seek(int64_t positionNs);
    // Loudness on the cubic scale (0 silent, 1 full), kept by the pipeline across reopening.
    void setVolume(double volume);

    // Pipelines made by this class and not yet finalised by GStreamer, for leak checks.
    static int pipelinesAlive();

private:
    void readBus();
    void handleMessage(GstMessage* message);
    void applyState();
    void startSeek(int64_t positionNs);
    void startPendingSeekWhenDue();
    void fail(const std::string& why, bool retry);
    void reopen();
    void resetPlaybackState();
    void stopPipeline();
    static GstBusSyncReply onSyncMessage(GstBus* bus, GstMessage* message, gpointer self);

    std::string uri_;
    GstElement* pipeline_ = nullptr;
    GstBus* bus_ = nullptr;
    std::unique_ptr<QSocketNotifier> busNotifier_;
    QTimer retryTimer_;
    GstState requestedState_ = GST_STATE_VOID_PENDING;
    bool wantPlaying_ = false;
    bool prerolled_ = false;
    bool seeking_ = false;
    std::optional<int64_t> pendingSeek_;
    std::optional<int64_t> seekTarget_;
    // Flushing seeks are spaced out: hlsdemux2 (GStreamer 1.22) crashes its download thread when
    // they come back to back, as a held media key sends them. Skips asked for in between are
    // folded into the pending target, so none is lost.
    QTimer seekPacer_;
    int64_t lastSeekStartedNs_ = 0;
    int bufferingPercent_ = 100;
    // The pipeline failed or ended and waits to be reopened.
    bool broken_ = false;
    // From a failure until audio plays again: one report, and a growing delay between retries.
    bool inOutage_ = false;
    int retryDelayMs_;
    // When the HLS demuxer last started (steady clock, ns; -1: not since the last stop), and
    // whether a stop is under way. Written from GStreamer's threads, hence atomic.
    std::atomic<int64_t> demuxerStartedAt_ { -1 };
    std::atomic<bool> stopping_ { false };
};

} // namespace orvane::os
