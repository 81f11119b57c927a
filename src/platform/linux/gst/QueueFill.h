#pragma once
// How full the pipeline's queue is, seen from the main thread: the stream pauses for a queue that
// stays dry after a seek, and reopens a stream whose queue gets no data for long (GstStream).
#include <gst/gst.h>

#include <atomic>
#include <cstdint>

namespace orvane::os {

// Whether a queue is empty, and when data last came in (steadyNowNs); kept on the queue element,
// written by its streaming threads.
struct QueueFill {
    std::atomic<bool> empty { false };
    std::atomic<int64_t> lastInNs { 0 };
};

// Posted on the bus by a queue's streaming thread when it ran dry.
inline constexpr const char* kUnderrunMessage = "orvane-underrun";

// Keeps a QueueFill on `multiqueue` from now on, and posts kUnderrunMessage whenever it runs dry.
void watchQueueFill(GstElement* multiqueue);
// The fill of a queue watched so; null for any other.
QueueFill* queueFillOf(GstObject* queue);

} // namespace orvane::os
