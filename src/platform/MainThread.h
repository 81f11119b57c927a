#pragma once
#include <chrono>
#include <functional>

namespace orvane {

// Runs work later on the main thread's event loop, in the order posted. Safe from any thread.
class MainThreadDispatcher {
public:
    virtual ~MainThreadDispatcher() = default;
    virtual void post(std::function<void()> work) = 0;
    // Runs work once on the main thread when `delay` has passed, give or take a second: meant for
    // checks hours apart. Call it on the main thread.
    virtual void postAfter(std::chrono::milliseconds delay, std::function<void()> work) = 0;
};

} // namespace orvane
