#include "gst/PipelineReaper.h"

#include "gst/SteadyClock.h"

#include <malloc.h>

#include <cstring>

namespace orvane::os {

namespace {

bool isAdaptiveDemuxer(GstObject* object)
{
    for (GType type = G_OBJECT_TYPE(object); type; type = g_type_parent(type)) {
        if (std::strcmp(g_type_name(type), "GstAdaptiveDemux2") == 0)
            return true;
    }
    return false;
}

} // namespace

std::shared_ptr<DemuxerStartGuard> DemuxerStartGuard::watch(GstElement* pipeline)
{
    auto guard = std::make_shared<DemuxerStartGuard>();
    GstBus* bus = gst_element_get_bus(pipeline);
    gst_bus_set_sync_handler(bus, &DemuxerStartGuard::onSyncMessage, new std::shared_ptr<DemuxerStartGuard>(guard),
        [](gpointer held) { delete static_cast<std::shared_ptr<DemuxerStartGuard>*>(held); });
    gst_object_unref(bus);
    return guard;
}

void DemuxerStartGuard::stop(GstElement* pipeline)
{
    // The order of the flag and the time pairs with onSyncMessage: either it sees the stop
    // coming and holds the demuxer's start, or this sees the start and waits out the rest.
    stopping_.store(true);
    const int64_t started = demuxerStartedAt_.load();
    if (started >= 0) {
        const int64_t wait = started + kGraceNs - steadyNowNs();
        if (wait > 0)
            g_usleep(static_cast<gulong>(wait / 1000));
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    demuxerStartedAt_.store(-1);
    stopping_.store(false);
}

GstBusSyncReply DemuxerStartGuard::onSyncMessage(GstBus*, GstMessage* message, gpointer held)
{
    // Runs in the thread that changed the demuxer's state, while it still holds that state:
    // a stop of the demuxer waits behind it.
    if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_STATE_CHANGED || !isAdaptiveDemuxer(GST_MESSAGE_SRC(message)))
        return GST_BUS_PASS;
    GstState oldState = GST_STATE_NULL;
    GstState newState = GST_STATE_NULL;
    gst_message_parse_state_changed(message, &oldState, &newState, nullptr);
    if (oldState == GST_STATE_READY && newState == GST_STATE_PAUSED) {
        DemuxerStartGuard& guard = **static_cast<std::shared_ptr<DemuxerStartGuard>*>(held);
        guard.demuxerStartedAt_.store(steadyNowNs());
        if (guard.stopping_.load())
            g_usleep(kGraceNs / 1000);
    }
    return GST_BUS_PASS;
}

PipelineReaper::PipelineReaper()
    : thread_([this] { run(); })
{
}

PipelineReaper::~PipelineReaper()
{
    {
        std::lock_guard lock(mutex_);
        quitting_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void PipelineReaper::release(GstElement* pipeline, std::shared_ptr<DemuxerStartGuard> guard)
{
    {
        std::lock_guard lock(mutex_);
        queue_.push_back({ pipeline, std::move(guard) });
    }
    wake_.notify_one();
}

void PipelineReaper::drain()
{
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

size_t PipelineReaper::pending()
{
    std::lock_guard lock(mutex_);
    return queue_.size() + (busy_ ? 1 : 0);
}

void PipelineReaper::run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return quitting_ || !queue_.empty(); });
        if (queue_.empty()) {
            idle_.notify_all();
            return;
        }
        Dropped dropped = std::move(queue_.front());
        queue_.pop_front();
        busy_ = true;
        lock.unlock();

        if (dropped.guard)
            dropped.guard->stop(dropped.pipeline);
        else
            gst_element_set_state(dropped.pipeline, GST_STATE_NULL);
        GstBus* bus = gst_element_get_bus(dropped.pipeline);
        gst_bus_set_flushing(bus, TRUE);
        gst_object_unref(bus);
        gst_object_unref(dropped.pipeline);
        dropped.guard.reset();

        // What the pipeline's threads freed stays in malloc's arena until handed back; a
        // pipeline dropped in an outage goes with no player, so nothing else would trim after it
        // (an answer cut at its cap leaves megabytes there). Off the main thread, once a burst of
        // drops is done.
        lock.lock();
        const bool last = queue_.empty();
        lock.unlock();
        if (last)
            malloc_trim(0);
        lock.lock();
        busy_ = false;
        if (queue_.empty())
            idle_.notify_all();
    }
}

} // namespace orvane::os
