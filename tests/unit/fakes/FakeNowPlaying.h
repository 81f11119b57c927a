#pragma once
// Keeps everything published to the Now Playing centre, in order.
#include "platform/NowPlaying.h"

#include <vector>

namespace orvane::test {

class FakeNowPlaying : public NowPlayingCenter {
public:
    void setNowPlayingInfo(const NowPlayingInfo& info) override { infos.push_back(info); }
    void setPlaybackState(PlaybackState state) override { states.push_back(state); }

    std::vector<NowPlayingInfo> infos;
    std::vector<PlaybackState> states;
};

} // namespace orvane::test
