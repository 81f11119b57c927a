#pragma once
// Everything the logic needs from the system, handed down from the entry point.
#include "platform/AppCommands.h"
#include "platform/DefaultsStore.h"
#include "platform/HotkeyService.h"
#include "platform/HttpClient.h"
#include "platform/LocalizedText.h"
#include "platform/LoginItem.h"
#include "platform/MainThread.h"
#include "platform/MediaPlayer.h"
#include "platform/Notifications.h"
#include "platform/NowPlaying.h"
#include "platform/RemoteCommands.h"
#include "platform/StatusItem.h"
#include "platform/UpdateController.h"

#include <string>

namespace orvane {

// Where streams come from. Both are settings; see settings/Settings.h.
struct StreamSettings {
    std::string streamBaseURL;     // absolute URL ending in "/"
    std::string rewindHostMarker;  // host-name suffix of the rewindable variants
};

struct Platform {
    MediaEngine& media;
    NowPlaying& nowPlaying;
    RemoteCommands& remoteCommands;
    HttpClient& http;
    MainThreadDispatcher& mainThread;
    StatusBar& statusBar;
    HotkeyService& hotkeys;
    DefaultsStore& defaults;
    LoginItemService& loginItem;
    LocalizedText& text;
    NotificationCenter& notifications;
    UpdaterFactory& updaters;
    StreamSettings streams;
    AppCommandCenter& appCommands;
};

} // namespace orvane
