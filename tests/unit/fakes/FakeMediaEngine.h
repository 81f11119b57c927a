#pragma once
// A media engine whose players do nothing but remember: tests set their rate, position, item and
// seekable ranges, and read back the seeks asked for and how many players are still alive.
#include "platform/MediaPlayer.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace orvane::test {

class FakePlayerItem : public PlayerItem {
public:
    explicit FakePlayerItem(std::string url)
        : url(std::move(url))
    {
    }
    std::vector<MediaTimeRange> seekableTimeRanges() const override { return ranges; }

    std::string url;
    std::vector<MediaTimeRange> ranges;
};

struct Seek {
    MediaTime time;
    MediaTime toleranceBefore;
    MediaTime toleranceAfter;
};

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

    FakeMediaPlayer(std::unique_ptr<PlayerItem> item, std::shared_ptr<Registry> registry)
        : url(static_cast<FakePlayerItem*>(item.get())->url)
        , item_(std::move(item))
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
        rate_ = 1.0f;
    }
    void pause() override
    {
        ++pauseCalls;
        rate_ = 0.0f;
    }
    float rate() const override { return rate_; }
    PlayerItem* currentItem() override { return item_.get(); }
    MediaTime currentTime() const override { return time; }
    void seekToTime(MediaTime target, MediaTime before, MediaTime after) override
    {
        seeks.push_back(Seek { target, before, after });
    }

    // The item as the test sees it; null once removed.
    FakePlayerItem* item() { return static_cast<FakePlayerItem*>(item_.get()); }
    void removeItem() { item_.reset(); }
    void setRate(float rate) { rate_ = rate; }

    const std::string url;
    MediaTime time = kMediaTimeInvalid;
    std::vector<Seek> seeks;
    int playCalls = 0;
    int pauseCalls = 0;

private:
    std::unique_ptr<PlayerItem> item_;
    std::shared_ptr<Registry> registry_;
    float rate_ = 0.0f;
};

class FakeMediaEngine : public MediaEngine {
public:
    std::unique_ptr<PlayerItem> makePlayerItem(const std::string& url) override
    {
        itemURLs.push_back(url);
        return std::make_unique<FakePlayerItem>(url);
    }
    std::unique_ptr<MediaPlayer> makePlayer(std::unique_ptr<PlayerItem> item) override
    {
        ++playersMade;
        return std::make_unique<FakeMediaPlayer>(std::move(item), registry_);
    }

    // Players not yet dropped, oldest first.
    const std::vector<FakeMediaPlayer*>& livePlayers() const { return registry_->live; }
    FakeMediaPlayer* newestPlayer() const { return registry_->live.empty() ? nullptr : registry_->live.back(); }
    // Players dropped so far, in the order they went.
    const std::vector<FakeMediaPlayer::Dropped>& droppedPlayers() const { return registry_->dropped; }

    std::vector<std::string> itemURLs;
    int playersMade = 0;

private:
    std::shared_ptr<FakeMediaPlayer::Registry> registry_ = std::make_shared<FakeMediaPlayer::Registry>();
};

} // namespace orvane::test
