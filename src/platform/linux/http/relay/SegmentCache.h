#pragma once
// The segments of the station that plays, kept in memory so that a skip back into audio heard a
// moment ago plays at once, with no request upstream. Bounded by a span of the stream's own
// audio and by a hard cap in bytes. Plain C++, unit tested without GLib.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace orvane::os {

class SegmentCache {
public:
    // What a skip or a resume is likely to reach back to: the last 3 minutes, at the stream's rate.
    static constexpr std::chrono::seconds kDefaultSpan { 180 };
    // Whatever the stream's rate: 3 minutes at 372 kbit/s, more than any station's AAC.
    static constexpr std::size_t kDefaultCapBytes = 8 * 1024 * 1024;

    struct Entry {
        std::shared_ptr<const std::string> body;
        std::string contentType;
    };

    explicit SegmentCache(std::size_t capBytes = kDefaultCapBytes, std::chrono::seconds span = kDefaultSpan);

    // The segment kept under `key` (the exact upstream URL and its media sequence number), if any.
    std::optional<Entry> find(const std::string& key) const;
    // Keeps a whole segment: `seconds` of audio (0: unknown, as for an initialisation section) at
    // position `order` in the stream (its sequence number: the lowest go first). The oldest go
    // until the rest fits the budget. A body larger than the budget is not kept (false), nor is a
    // second body for a key already kept: the first one is what was heard.
    bool insert(const std::string& key, Entry entry, double seconds, int64_t order);
    // Forgets everything (a station switch).
    void clear();

    std::size_t bytes() const { return bytes_; }
    std::size_t entries() const { return byKey_.size(); }
    // The span at the rate the kept segments show, within the cap; the cap while no rate is known.
    std::size_t budgetBytes() const;

private:
    struct Kept {
        Entry entry;
        double seconds = 0;
        std::multimap<int64_t, std::string>::iterator position;
    };
    void evictOldest();

    std::size_t capBytes_;
    std::chrono::seconds span_;
    std::unordered_map<std::string, Kept> byKey_;
    std::multimap<int64_t, std::string> byOrder_;
    std::size_t bytes_ = 0;
    // Of the segments with a known duration: their bytes and seconds, for the rate.
    std::size_t timedBytes_ = 0;
    double timedSeconds_ = 0;
};

} // namespace orvane::os
