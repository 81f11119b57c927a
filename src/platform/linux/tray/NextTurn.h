#pragma once
// Work for the next turn of the main thread's event loop, dropped if its owner goes first.
#include "core/GLibRef.h"

#include <deque>
#include <functional>

namespace orvane::os {

class NextTurn {
public:
    NextTurn() = default;
    NextTurn(const NextTurn&) = delete;
    NextTurn& operator=(const NextTurn&) = delete;

    // Runs `work` from GLib's default main context, after whatever the current turn is doing
    // (a D-Bus reply included), in the order posted.
    void post(std::function<void()> work);
    bool pending() const { return !queue_.empty(); }

private:
    static gboolean runNext(gpointer self);

    std::deque<std::function<void()>> queue_;
    GSourceId source_;
};

} // namespace orvane::os
