#pragma once
// What the media engine tells other platform services (MPRIS) about the player being heard,
// without them holding a player. All calls and callbacks happen on the main thread.
#include "platform/MediaPlayer.h"

#include <chrono>
#include <functional>
#include <optional>

namespace orvane::os {

class PlaybackProbe {
public:
    virtual ~PlaybackProbe() = default;

    // Of the newest player still alive (the one the logic installed last); none without one.
    virtual std::optional<std::chrono::nanoseconds> position() const = 0;
    virtual std::optional<SeekableRange> seekableRange() const = 0;

    // After every seek started through a player, with the position sought to.
    std::function<void(std::chrono::nanoseconds position)> onSeeked;
    // After a player was made or dropped.
    std::function<void()> onPlayersChanged;
};

} // namespace orvane::os
