#pragma once
// Stand-ins for services whose real implementation has not landed yet. Each is deleted when
// its real implementation is wired into LinuxPlatform.
#include "platform/Platform.h"

#include <cstdio>

namespace orvane::os {

class PlaceholderStatusBar final : public StatusBar {
    class Item final : public StatusItem, public StatusItemButton {
    public:
        StatusItemButton* button() override { return this; }
        void setMenu(MenuModel) override {}
        void setTitle(const std::string&) override {}
    };

public:
    std::shared_ptr<StatusItem> statusItemWithLength(double) override { return std::make_shared<Item>(); }
};

class PlaceholderLoginItem final : public LoginItemService {
public:
    int status() const override { return kNotRegistered; }
    bool registerItem(std::string& error) override { error = "not available"; return false; }
    bool unregisterItem(std::string& error) override { error = "not available"; return false; }
};

class PlaceholderText final : public LocalizedText {
public:
    std::string localizedString(const std::string& key) const override { return key; }
};

class PlaceholderMedia final : public MediaEngine {
    class Item final : public PlayerItem {
    public:
        std::vector<MediaTimeRange> seekableTimeRanges() const override { return {}; }
    };
    class Player final : public MediaPlayer {
    public:
        explicit Player(std::unique_ptr<PlayerItem> item) : item_(std::move(item)) {}
        void play() override { rate_ = 1.0f; }
        void pause() override { rate_ = 0.0f; }
        float rate() const override { return rate_; }
        PlayerItem* currentItem() override { return item_.get(); }
        MediaTime currentTime() const override { return kMediaTimeInvalid; }
        void seekToTime(MediaTime, MediaTime, MediaTime) override {}

    private:
        std::unique_ptr<PlayerItem> item_;
        float rate_ = 0.0f;
    };

public:
    std::unique_ptr<PlayerItem> makePlayerItem(const std::string&) override { return std::make_unique<Item>(); }
    std::unique_ptr<MediaPlayer> makePlayer(std::unique_ptr<PlayerItem> item) override
    {
        return std::make_unique<Player>(std::move(item));
    }
};

class PlaceholderNowPlaying final : public NowPlayingCenter, public RemoteCommandCenter {
public:
    void setNowPlayingInfo(const NowPlayingInfo&) override {}
    void setPlaybackState(PlaybackState) override {}
    void addHandler(RemoteCommand, RemoteCommandHandler) override {}
    void setPreferredIntervals(RemoteCommand, std::vector<double>) override {}
};

class PlaceholderUpdaters final : public UpdaterFactory {
    class Controller final : public UpdaterController {
    public:
        void checkForUpdates() override {}
        void performMenuAction(MenuAction, const MenuEntry&) override {}
    };

public:
    std::shared_ptr<UpdaterController> makeUpdaterController(bool) override { return std::make_shared<Controller>(); }
};

} // namespace orvane::os
