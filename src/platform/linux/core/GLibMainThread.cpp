#include "core/GLibMainThread.h"

#include <glib.h>

#include <utility>

namespace orvane::os {

namespace {

gboolean runOnce(gpointer data)
{
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}

void destroyWork(gpointer data)
{
    delete static_cast<std::function<void()>*>(data);
}

} // namespace

void GLibMainThreadDispatcher::post(std::function<void()> work)
{
    // Ready sources of one priority run in the order they were attached: work runs as posted.
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, runOnce, new std::function<void()>(std::move(work)), destroyWork);
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
}

void GLibMainThreadDispatcher::postAfter(std::chrono::milliseconds delay, std::function<void()> work)
{
    // Whole seconds let GLib batch the wake-up with others; these checks are hours apart.
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(delay).count();
    g_timeout_add_seconds_full(G_PRIORITY_DEFAULT, static_cast<guint>(seconds), runOnce,
                               new std::function<void()>(std::move(work)), destroyWork);
}

} // namespace orvane::os
