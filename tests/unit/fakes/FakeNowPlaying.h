#pragma once
// Keeps everything published to the desktop's Now Playing display, in order.
#include "platform/NowPlaying.h"

#include <vector>

namespace orvane::test {

class FakeNowPlaying : public NowPlaying {
public:
    void setInfo(const NowPlayingInfo& info) override { infos.push_back(info); }
    void setState(PlaybackState state) override { states.push_back(state); }

    std::vector<NowPlayingInfo> infos;
    std::vector<PlaybackState> states;
};

} // namespace orvane::test
