/*
 * Keeps segment bodies within a byte budget that follows the bitrate of what is held. insert()
 * files an entry in two indexes, by key for find() and by order for eviction, then drops the
 * lowest orders until the total fits. Both indexes and the running totals must change together.
 */
#include "http/relay/SegmentCache.h"

#include <algorithm>
#include <cmath>

namespace orvane::os {

SegmentCache::SegmentCache(std::size_t capBytes, std::chrono::seconds span)
    : capBytes_(capBytes)
    , span_(span)
{
}

std::optional<SegmentCache::Entry> SegmentCache::find(const std::string& key) const
{
    const auto found = byKey_.find(key);
    if (found == byKey_.end())
        return std::nullopt;
    return found->second.entry;
}

std::size_t SegmentCache::budgetBytes() const
{
    if (timedSeconds_ <= 0)
        return capBytes_;
    // For example, 480,000 bytes over 60 seconds are 8,000 bytes a second, so a span of 180
    // seconds allows 1,440,000 bytes.
    const double rate = static_cast<double>(timedBytes_) / timedSeconds_;
    const double span = rate * static_cast<double>(span_.count());
    return span >= static_cast<double>(capBytes_) ? capBytes_ : static_cast<std::size_t>(std::ceil(span));
}

bool SegmentCache::insert(const std::string& key, Entry entry, double seconds, int64_t order)
{
    if (!entry.body || byKey_.contains(key))
        return false;
    const std::size_t size = entry.body->size();
    if (size > capBytes_)
        return false;
    const auto position = byOrder_.emplace(order, key);
    byKey_.emplace(key, Kept { std::move(entry), seconds, position });
    bytes_ += size;
    if (seconds > 0) {
        timedBytes_ += size;
        timedSeconds_ += seconds;
    }
    // The budget is worked out again each round, as an eviction can change the rate. The new entry
    // may itself have the lowest order and go, hence the lookup at the end.
    while (bytes_ > budgetBytes() && !byOrder_.empty())
        evictOldest();
    return byKey_.contains(key);
}

void SegmentCache::evictOldest()
{
    const auto oldest = byOrder_.begin();
    const auto kept = byKey_.find(oldest->second);
    const std::size_t size = kept->second.entry.body->size();
    bytes_ -= size;
    if (kept->second.seconds > 0) {
        timedBytes_ -= size;
        timedSeconds_ = std::max(0.0, timedSeconds_ - kept->second.seconds);
    }
    byKey_.erase(kept);
    byOrder_.erase(oldest);
}

void SegmentCache::clear()
{
    byKey_.clear();
    byOrder_.clear();
    bytes_ = 0;
    timedBytes_ = 0;
    timedSeconds_ = 0;
}

} // namespace orvane::os
