#pragma once
#include <functional>

namespace orvane {

// Runs work later on the main thread's event loop, in the order posted. Safe from any thread.
class MainThreadDispatcher {
public:
    virtual ~MainThreadDispatcher() = default;
    virtual void post(std::function<void()> work) = 0;
};

} // namespace orvane
