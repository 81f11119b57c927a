#pragma once
// The monotonic clock the engine's streaming threads and the main thread both stamp times with.
#include <chrono>
#include <cstdint>

namespace orvane::os {

// Nanoseconds of the steady clock: never goes back, comparable across threads.
inline int64_t steadyNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace orvane::os
