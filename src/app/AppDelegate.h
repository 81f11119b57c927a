#pragma once
// Creates and wires the program's long-lived objects, and owns them for the rest of the run.
#include "menu/MenuManager.h"
#include "platform/Platform.h"
#include "platform/StatusItem.h"
#include "playback/AudioPlayer.h"

#include <memory>

namespace orvane {

class AppDelegate {
public:
    // Makes the audio player, whose remote command handlers are in place from here on.
    // The services `platform` names must outlive the delegate.
    explicit AppDelegate(Platform& platform);

    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // Once, when the event loop is about to run: status item, menu, shortcuts, first menu, and
    // the commands of later starts (which wait until then).
    void applicationDidFinishLaunching();

    const std::shared_ptr<StatusItem>& statusItem() const { return statusItem_; }
    const std::shared_ptr<AudioPlayer>& audioPlayer() const { return audioPlayer_; }
    const std::shared_ptr<MenuManager>& menuManager() const { return menuManager_; }

private:
    void installAppCommands();

    Platform platform_; // a copy: only the services it names need to outlive the delegate
    std::shared_ptr<StatusItem> statusItem_;
    std::shared_ptr<AudioPlayer> audioPlayer_;
    std::shared_ptr<MenuManager> menuManager_;
};

} // namespace orvane
