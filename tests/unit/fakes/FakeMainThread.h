#pragma once
// Queues posted work until the test drains it, as the event loop would later.
#include "platform/MainThread.h"

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>

namespace orvane::test {

class FakeMainThread : public MainThreadDispatcher {
public:
    void post(std::function<void()> work) override
    {
        const std::lock_guard lock(mutex_);
        queue_.push_back(std::move(work));
    }

    // Kept until the test fires it: time passes only when a test says so.
    void postAfter(std::chrono::milliseconds delay, std::function<void()> work) override
    {
        const std::lock_guard lock(mutex_);
        delayed.push_back({ delay, std::move(work) });
    }

    struct Delayed {
        std::chrono::milliseconds delay;
        std::function<void()> work;
    };
    // Runs the oldest delayed work as if its time had come; false when there is none.
    bool fireDelayed()
    {
        std::function<void()> work;
        {
            const std::lock_guard lock(mutex_);
            if (delayed.empty()) {
                return false;
            }
            work = std::move(delayed.front().work);
            delayed.pop_front();
        }
        work();
        return true;
    }
    std::deque<Delayed> delayed;

    // Runs queued work in order, including work posted meanwhile; returns how much ran.
    int drain()
    {
        int ran = 0;
        while (auto work = next()) {
            work();
            ++ran;
        }
        return ran;
    }

    std::size_t pending() const
    {
        const std::lock_guard lock(mutex_);
        return queue_.size();
    }

private:
    std::function<void()> next()
    {
        const std::lock_guard lock(mutex_);
        if (queue_.empty()) {
            return nullptr;
        }
        auto work = std::move(queue_.front());
        queue_.pop_front();
        return work;
    }

    mutable std::mutex mutex_;
    std::deque<std::function<void()>> queue_;
};

} // namespace orvane::test
