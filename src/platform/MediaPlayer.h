#pragma once
// The media player the playback logic drives: one item per stream URL, one player per item.
#include "platform/MediaTime.h"

#include <memory>
#include <string>
#include <vector>

namespace orvane {

// One stream. Loading starts on its own once the item exists.
class PlayerItem {
public:
    virtual ~PlayerItem() = default;
    // Ranges the stream can be sought within, in time order; may be empty.
    virtual std::vector<MediaTimeRange> seekableTimeRanges() const = 0;
};

// Plays one item. Dropping the player must silence it at once and release everything it holds.
class MediaPlayer {
public:
    virtual ~MediaPlayer() = default;
    virtual void play() = 0;
    virtual void pause() = 0;
    // The rate asked for: above 0 after play(), 0 after pause() and before the first play().
    virtual float rate() const = 0;
    virtual PlayerItem* currentItem() = 0;
    // The position being played, on the same axis as seekableTimeRanges(); invalid when unknown.
    virtual MediaTime currentTime() const = 0;
    // Starts a seek and returns; nobody waits for it to finish. Zero tolerances ask for an exact seek.
    virtual void seekToTime(MediaTime time, MediaTime toleranceBefore, MediaTime toleranceAfter) = 0;
};

class MediaEngine {
public:
    virtual ~MediaEngine() = default;
    virtual std::unique_ptr<PlayerItem> makePlayerItem(const std::string& url) = 0;
    // A new player, not yet playing, whose current item is `item`.
    virtual std::unique_ptr<MediaPlayer> makePlayer(std::unique_ptr<PlayerItem> item) = 0;
};

} // namespace orvane
