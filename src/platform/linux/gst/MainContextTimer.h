#pragma once
// A one-shot timer on GLib's default main context, the one the main thread's loop runs: the
// engine's retries, its seek spacing and its memory trim all fire there, beside the bus reading.
#include "core/GLibRef.h"

#include <glib.h>

#include <algorithm>
#include <functional>
#include <utility>

namespace orvane::os {

class MainContextTimer {
public:
    explicit MainContextTimer(std::function<void()> onTimeout)
        : onTimeout_(std::move(onTimeout))
    {
    }
    MainContextTimer(const MainContextTimer&) = delete;
    MainContextTimer& operator=(const MainContextTimer&) = delete;

    // Fires once, `ms` from now; a timer already running starts over.
    void start(int ms)
    {
        source_.reset(
            g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(std::max(ms, 0)), &fire, this, nullptr));
    }
    void stop() { source_.reset(); }
    bool isActive() const { return source_.active(); }

private:
    static gboolean fire(gpointer self)
    {
        auto* timer = static_cast<MainContextTimer*>(self);
        // Forgotten before the call, which may start the timer again.
        timer->source_.forget();
        timer->onTimeout_();
        return G_SOURCE_REMOVE;
    }

    std::function<void()> onTimeout_;
    GSourceId source_;
};

} // namespace orvane::os
