#pragma once
// The desktop's one display of what is playing.
#include <string>

namespace orvane {

enum class PlaybackState : int {
    playing = 1,
    paused = 2,
};

// Exactly what is published; it replaces the whole of the previous information.
struct NowPlayingInfo {
    bool isLiveStream = true;
    std::string title;
    std::string artist;
};

class NowPlayingCenter {
public:
    virtual ~NowPlayingCenter() = default;
    virtual void setNowPlayingInfo(const NowPlayingInfo& info) = 0;
    virtual void setPlaybackState(PlaybackState state) = 0;
};

} // namespace orvane
