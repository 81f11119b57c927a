#pragma once
// Stops and releases dropped pipelines on a thread of its own, so the main thread never waits for
// a pipeline's threads to wind down (or for the demuxer's start grace, see DemuxerStartGuard).
#include <gst/gst.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace orvane::os {

// GStreamer's adaptive demuxers (hlsdemux2) start a download thread when they go to PAUSED and
// cannot be stopped safely before that thread has entered its main loop: 1.22 waits for it
// forever, 1.26.2 crashes it (SIGSEGV in libgstadaptivedemux2 on a souphttpsrc thread, within 200
// stops of bare playbin3 made 0-50 ms after PAUSED, three runs of three; none in 600 stops made
// 200-250 ms after: bench/faults/hlsdemux2_stress.cpp). A guard belongs to one pipeline: its bus
// sync handler records when the demuxer starts, and `stop` never stops it within the grace
// period of that start. Only the playbin3 path has one (EnginePath::demuxerStartGuard).
class DemuxerStartGuard {
public:
    static constexpr int64_t kGraceNs = 200'000'000;

    // Installs the bus sync handler that watches `pipeline`'s demuxer; the handler holds the guard.
    static std::shared_ptr<DemuxerStartGuard> watch(GstElement* pipeline);
    // Brings `pipeline` to NULL, first waiting out what is left of the demuxer's grace period.
    // Blocks: call it off the main thread.
    void stop(GstElement* pipeline);

private:
    static GstBusSyncReply onSyncMessage(GstBus* bus, GstMessage* message, gpointer guard);

    // When the demuxer last started (steady clock, ns; -1: not since the last stop), and whether
    // a stop is under way. Written from GStreamer's threads.
    std::atomic<int64_t> demuxerStartedAt_ { -1 };
    std::atomic<bool> stopping_ { false };
};

class PipelineReaper {
public:
    PipelineReaper();
    // Stops and releases every pipeline still queued, then ends the thread.
    ~PipelineReaper();
    PipelineReaper(const PipelineReaper&) = delete;
    PipelineReaper& operator=(const PipelineReaper&) = delete;

    // Takes over the caller's reference to `pipeline`; returns at once.
    void release(GstElement* pipeline, std::shared_ptr<DemuxerStartGuard> guard);
    // Waits until every pipeline handed over so far is released (tests, shutdown).
    void drain();
    // How many pipelines handed over are not yet released, the one being stopped included.
    size_t pending();

private:
    struct Dropped {
        GstElement* pipeline;
        std::shared_ptr<DemuxerStartGuard> guard;
    };
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Dropped> queue_;
    bool busy_ = false;
    bool quitting_ = false;
    std::thread thread_;
};

} // namespace orvane::os
