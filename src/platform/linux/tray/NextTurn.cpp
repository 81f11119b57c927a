#include "tray/NextTurn.h"

#include <utility>

namespace orvane::os {

void NextTurn::post(std::function<void()> work)
{
    queue_.push_back(std::move(work));
    if (source_.active())
        return;
    // The default priority, as D-Bus calls and replies are dispatched: the work follows the
    // reply that is on its way, and waits for nothing idle.
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, &NextTurn::runNext, this, nullptr);
    source_.reset(g_source_attach(source, g_main_context_default()));
    g_source_unref(source);
}

gboolean NextTurn::runNext(gpointer data)
{
    auto* self = static_cast<NextTurn*>(data);
    std::function<void()> work = std::move(self->queue_.front());
    self->queue_.pop_front();
    const bool more = !self->queue_.empty();
    if (!more)
        self->source_.forget();
    // The work may end the owner, and this object with it: nothing here touches `self` after it.
    // A source removed meanwhile is not run again, whatever this returns.
    work();
    return more ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

} // namespace orvane::os
