#pragma once
// What the media engine tells other platform services (MPRIS) about the player being heard,
// without them holding a player. All calls and callbacks happen on the main thread.
#include "platform/MediaTime.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace orvane::os {

class PlaybackProbe {
public:
    virtual ~PlaybackProbe() = default;

    // The newest player still alive (the one the logic installed last), or none.
    virtual std::optional<int64_t> positionMicroseconds() const = 0;
    virtual std::optional<MediaTimeRange> lastSeekableRange() const = 0;

    // After every seek started through the player, with the position sought to.
    std::function<void(int64_t positionMicroseconds)> onSeeked;
    // After a player was made or dropped.
    std::function<void()> onPlayersChanged;
};

} // namespace orvane::os
