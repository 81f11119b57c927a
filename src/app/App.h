#pragma once
// Creates and wires the program's long-lived objects, and owns them for the rest of the run.
#include "menu/MenuManager.h"
#include "platform/Platform.h"
#include "platform/StatusItem.h"
#include "playback/AudioPlayer.h"

#include <memory>

namespace orvane {

class App {
public:
    // Makes the audio player, whose remote command handlers are in place from here on.
    // The services `platform` names must outlive the app.
    explicit App(Platform& platform);

    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // Once, when the event loop is about to run: status item, menu, shortcuts, first menu, and
    // the commands of later starts (which wait until then).
    void start();

    const std::shared_ptr<StatusItem>& statusItem() const { return statusItem_; }
    const std::shared_ptr<AudioPlayer>& audioPlayer() const { return audioPlayer_; }
    const std::shared_ptr<MenuManager>& menuManager() const { return menuManager_; }

private:
    void installAppCommands();

    Platform platform_; // a copy: only the services it names need to outlive the app
    std::shared_ptr<StatusItem> statusItem_;
    std::shared_ptr<AudioPlayer> audioPlayer_;
    std::shared_ptr<MenuManager> menuManager_;
};

} // namespace orvane
