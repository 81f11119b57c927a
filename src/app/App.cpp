#include "app/App.h"

#include <string>
#include <utility>

namespace orvane {

App::App(Platform& platform)
    : platform_(platform)
    , audioPlayer_(AudioPlayer::create(AudioPlayer::Services { platform.media, platform.nowPlaying,
          platform.remoteCommands, platform.http, platform.mainThread, platform.streams }))
{
}

void App::start()
{
    statusItem_ = platform_.statusBar.makeStatusItem();
    menuManager_ = MenuManager::create(statusItem_, audioPlayer_,
        MenuManager::Services {
            platform_.hotkeys, platform_.defaults, platform_.loginItem, platform_.text, platform_.updaters });
    menuManager_->start();
    installAppCommands();
}

void App::installAppCommands()
{
    // The handlers hold the manager and the player weakly, as the remote commands do.
    const std::weak_ptr<MenuManager> menu = menuManager_;
    const std::weak_ptr<AudioPlayer> player = audioPlayer_;
    AppCommandHandlers handlers;
    handlers.pressSlot = [menu](int64_t slot) {
        const auto self = menu.lock();
        return self ? self->pressSlot(slot) : AppCommandOutcome::noStation;
    };
    handlers.play = [menu](const std::string& stationId) {
        const auto self = menu.lock();
        return self ? self->playStation(stationId) : AppCommandOutcome::unknownStation;
    };
    handlers.toggle = [menu] {
        const auto self = menu.lock();
        return self ? self->toggleCurrentStation() : AppCommandOutcome::noStation;
    };
    // The step of the media keys' skips (MPRIS Next and Previous), and only that.
    handlers.skip = [player](int seconds) {
        // Compared as they come: the absolute value of the lowest int does not exist.
        const std::chrono::seconds step { seconds };
        if (step != AudioPlayer::skipInterval && step != -AudioPlayer::skipInterval) {
            return AppCommandOutcome::invalidSkip;
        }
        const auto self = player.lock();
        if (!self || !self->currentChannel()) {
            return AppCommandOutcome::noStation;
        }
        self->skip(step);
        return AppCommandOutcome::done;
    };
    platform_.appCommands.setHandlers(std::move(handlers));
}

} // namespace orvane
