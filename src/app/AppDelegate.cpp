/*
 * Builds the audio player on construction and, once launching has finished, the status item and
 * the menu manager that joins the two. The player comes first because the manager installs its
 * state callback on it.
 */
#include "app/AppDelegate.h"

namespace orvane {

AppDelegate::AppDelegate(Platform& platform)
    : platform_(platform)
    , audioPlayer_(AudioPlayer::create(AudioPlayer::Services { platform.media, platform.nowPlaying,
          platform.remoteCommands, platform.http, platform.mainThread, platform.streams }))
{
}

void AppDelegate::applicationDidFinishLaunching()
{
    statusItem_ = platform_.statusBar.statusItemWithLength(StatusBar::kVariableLength);
    menuManager_ = MenuManager::create(statusItem_, audioPlayer_,
        MenuManager::Services {
            platform_.hotkeys, platform_.defaults, platform_.loginItem, platform_.text, platform_.updaters });
    // Only now does the status item get its first menu; create() wires callbacks but shows
    // nothing.
    menuManager_->start();
    // Asked on every launch; nothing depends on the answer.
    platform_.notifications.requestAuthorization(NotificationCenter::kAuthorizationOptionAlert, [](bool) {});
}

} // namespace orvane
