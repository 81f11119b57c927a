#pragma once
// The player the logic holds (MediaPlayer) over one GstStream, and the list of players alive that
// the engine answers MPRIS's questions from.
#include "gst/GstStream.h"
#include "gst/MainContextTimer.h"
#include "modules/PlaybackProbe.h"
#include "platform/MediaPlayer.h"

#include <malloc.h>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace orvane::os {

class GstPlayer;

// The players alive, oldest first; shared with them so a player can leave the list and tell the
// engine's listeners without outliving it.
struct PlayerList {
    // The engine whose onSeeked and onPlayersChanged hear of the players; null once it is gone.
    PlaybackProbe* engine = nullptr;
    std::vector<GstPlayer*> alive;
    // A dropped pipeline leaves its streaming threads' memory free but mapped in their arenas;
    // handing it back a little later keeps a day of station switching from growing the process.
    // At most one trim per interval, however fast the user switches.
    MainContextTimer trimTimer { [] { malloc_trim(0); } };
};

class GstPlayer final : public MediaPlayer {
public:
    // `stream` is null for a URL GStreamer cannot open: such a player never plays. Joins `players`.
    GstPlayer(std::unique_ptr<GstStream> stream, const std::shared_ptr<PlayerList>& players);
    // Silences and drops the stream, leaves the list, and tells the engine's listeners.
    ~GstPlayer() override;
    GstPlayer(const GstPlayer&) = delete;
    GstPlayer& operator=(const GstPlayer&) = delete;

    void play() override;
    void pause() override;
    bool isPlaying() const override { return playing_; }
    std::optional<std::chrono::nanoseconds> position() const override;
    std::optional<SeekableRange> seekableRange() const override;
    // Always exact; the engine's onSeeked hears the position taken.
    void seek(std::chrono::nanoseconds target) override;
    void setVolume(double volume);

private:
    std::unique_ptr<GstStream> stream_;
    std::weak_ptr<PlayerList> players_;
    bool playing_ = false;
};

} // namespace orvane::os
