#pragma once
// A media engine whose players do nothing but remember: tests set their state, position and
// seekable range, and read back the seeks asked for and how many players are still alive.
#include "platform/MediaPlayer.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane::test {

class FakeMediaPlayer : public MediaPlayer {
public:
    // What a player had been told when it was dropped.
    struct Dropped {
        std::string url;
        int playCalls;
        int pauseCalls;
    };
    struct Registry {
        std::vector<FakeMediaPlayer*> live;
        std::vector<Dropped> dropped;
    };

    FakeMediaPlayer(std::string url, std::shared_ptr<Registry> registry)
        : url(std::move(url))
        , registry_(std::move(registry))
    {
        registry_->live.push_back(this);
    }
    ~FakeMediaPlayer() override
    {
        auto& live = registry_->live;
        live.erase(std::find(live.begin(), live.end(), this));
        registry_->dropped.push_back(Dropped { url, playCalls, pauseCalls });
    }
    FakeMediaPlayer(const FakeMediaPlayer&) = delete;
    FakeMediaPlayer& operator=(const FakeMediaPlayer&) = delete;

    void play() override
    {
        ++playCalls;
        playing = true;
    }
    void pause() override
    {
        ++pauseCalls;
        playing = false;
    }
    bool isPlaying() const override { return playing; }
    std::optional<std::chrono::nanoseconds> position() const override { return time; }
    std::optional<SeekableRange> seekableRange() const override { return range; }
    void seek(std::chrono::nanoseconds target) override { seeks.push_back(target); }

    const std::string url;
    bool playing = false;
    std::optional<std::chrono::nanoseconds> time;
    std::optional<SeekableRange> range;
    std::vector<std::chrono::nanoseconds> seeks;
    int playCalls = 0;
    int pauseCalls = 0;

private:
    std::shared_ptr<Registry> registry_;
};

class FakeMediaEngine : public MediaEngine {
public:
    std::unique_ptr<MediaPlayer> open(const std::string& url) override
    {
        openedURLs.push_back(url);
        ++playersMade;
        return std::make_unique<FakeMediaPlayer>(url, registry_);
    }

    // Players not yet dropped, oldest first.
    const std::vector<FakeMediaPlayer*>& livePlayers() const { return registry_->live; }
    FakeMediaPlayer* newestPlayer() const { return registry_->live.empty() ? nullptr : registry_->live.back(); }
    // Players dropped so far, in the order they went.
    const std::vector<FakeMediaPlayer::Dropped>& droppedPlayers() const { return registry_->dropped; }

    std::vector<std::string> openedURLs;
    int playersMade = 0;

private:
    std::shared_ptr<FakeMediaPlayer::Registry> registry_ = std::make_shared<FakeMediaPlayer::Registry>();
};

} // namespace orvane::test
