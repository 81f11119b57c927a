#pragma once
#include "platform/MainThread.h"

namespace orvane::os {

// Queues work on the application object's thread, the one running the event loop.
class QtMainThreadDispatcher final : public MainThreadDispatcher {
public:
    void post(std::function<void()> work) override;
    void postAfter(std::chrono::milliseconds delay, std::function<void()> work) override;
};

} // namespace orvane::os
