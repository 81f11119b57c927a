#pragma once
// The media engine the playback logic drives: one player per stream, opened by its URL.
#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace orvane {

// Where a stream can be sought to: positions on the stream's own axis, start before end.
struct SeekableRange {
    std::chrono::nanoseconds start;
    std::chrono::nanoseconds end;

    std::chrono::nanoseconds width() const { return end - start; }
    bool operator==(const SeekableRange&) const = default;
};

// Plays one stream, which starts loading as soon as the player is made. Dropping the player
// silences it at once and releases everything it holds.
class MediaPlayer {
public:
    virtual ~MediaPlayer() = default;
    virtual void play() = 0;
    virtual void pause() = 0;
    // What was asked last: true after play(), false after pause() and before the first play().
    virtual bool isPlaying() const = 0;
    // The position being played, on the same axis as seekableRange(); none when not known yet.
    virtual std::optional<std::chrono::nanoseconds> position() const = 0;
    // The live window a seek can reach; none while the stream cannot be sought.
    virtual std::optional<SeekableRange> seekableRange() const = 0;
    // Starts an exact seek to `target` and returns; nobody waits for it to finish.
    virtual void seek(std::chrono::nanoseconds target) = 0;
};

class MediaEngine {
public:
    virtual ~MediaEngine() = default;
    // A player for the stream at `url`, loading but not yet playing; one for a URL that cannot be
    // opened plays nothing.
    virtual std::unique_ptr<MediaPlayer> open(const std::string& url) = 0;
};

} // namespace orvane
