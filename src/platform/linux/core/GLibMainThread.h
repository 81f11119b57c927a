#pragma once
#include "platform/MainThread.h"

namespace orvane::os {

// Queues work on GLib's default main context, the one the main thread's event loop runs.
class GLibMainThreadDispatcher final : public MainThreadDispatcher {
public:
    void post(std::function<void()> work) override;
    void postAfter(std::chrono::milliseconds delay, std::function<void()> work) override;
};

} // namespace orvane::os
