/*
 * Ties a fill record to a multiqueue: its underrun signal marks it empty, and a probe on each
 * input pad marks it fed, through atomics other threads can read.
 */
#include "gst/QueueFill.h"

#include "gst/SteadyClock.h"

namespace orvane::os {

namespace {

constexpr const char* kQueueFillKey = "orvane-queue-fill";

void postUnderrun(GstElement* queue, gpointer fill)
{
    // Set before posting, so the message's handler sees true unless data has come in since.
    static_cast<QueueFill*>(fill)->empty.store(true);
    gst_element_post_message(
        queue, gst_message_new_element(GST_OBJECT(queue), gst_structure_new_empty(kUnderrunMessage)));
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
    // Source pads are announced here too; buffers leaving must not count as data coming in.
    if (GST_PAD_DIRECTION(pad) == GST_PAD_SINK)
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, noteQueueInput, fill, nullptr);
}

} // namespace

void watchQueueFill(GstElement* multiqueue)
{
    auto* fill = new QueueFill;
    // The queue owns the record; a second call would free the one the first handlers still use.
    g_object_set_data_full(
        G_OBJECT(multiqueue), kQueueFillKey, fill, [](gpointer held) { delete static_cast<QueueFill*>(held); });
    g_signal_connect(multiqueue, "underrun", G_CALLBACK(postUnderrun), fill);
    g_signal_connect(multiqueue, "pad-added", G_CALLBACK(onQueuePad), fill);
}

QueueFill* queueFillOf(GstObject* queue)
{
    return queue ? static_cast<QueueFill*>(g_object_get_data(G_OBJECT(queue), kQueueFillKey)) : nullptr;
}

} // namespace orvane::os
