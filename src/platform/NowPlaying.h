#pragma once
// The desktop's one display of what is playing.
#include <string>

namespace orvane {

enum class PlaybackState {
    playing,
    paused,
};

// Exactly what is published; it replaces the whole of the previous information.
struct NowPlayingInfo {
    // A live stream has no length and no end.
    bool isLiveStream = true;
    std::string title;
    std::string artist;
};

class NowPlaying {
public:
    virtual ~NowPlaying() = default;
    virtual void setInfo(const NowPlayingInfo& info) = 0;
    virtual void setState(PlaybackState state) = 0;
};

} // namespace orvane
