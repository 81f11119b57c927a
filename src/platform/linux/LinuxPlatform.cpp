#include "LinuxPlatform.h"

#include "core/DBusNotifications.h"
#include "core/JsonDefaultsStore.h"
#include "core/QtApplication.h"
#include "core/QtHttpClient.h"
#include "core/QtMainThread.h"
#include "hotkeys/MakeHotkeyService.h"
#include "placeholders/Placeholders.h"

namespace orvane::os {

// One member per service; each line is owned by the folder that implements it.
struct LinuxPlatform::Services {
    Services(JsonDefaultsStore& defaultsStore, const Settings& settings)
        : defaults(defaultsStore), streams(settings.streams)
    {
        (void)settings;
    }

    JsonDefaultsStore& defaults;
    StreamSettings streams;
    QtApplication application;
    QtMainThreadDispatcher mainThread;
    QtHttpClient http;
    DBusNotificationCenter notifications;
    PlaceholderMedia media;           // gst/
    PlaceholderNowPlaying mpris;      // mpris/: now playing and remote commands
    PlaceholderUpdaters updaters;     // update/
    PlaceholderStatusBar statusBar;   // tray/
    PlaceholderLoginItem loginItem;   // tray/
    PlaceholderText text;             // tray/
    std::unique_ptr<HotkeyService> hotkeys = makeHotkeyService(); // hotkeys/
};

LinuxPlatform::LinuxPlatform(JsonDefaultsStore& defaults, const Settings& settings)
    : services_(std::make_unique<Services>(defaults, settings))
{
}

LinuxPlatform::~LinuxPlatform() = default;

Platform LinuxPlatform::platform()
{
    Services& s = *services_;
    return Platform{
        .media = s.media,
        .nowPlaying = s.mpris,
        .remoteCommands = s.mpris,
        .http = s.http,
        .mainThread = s.mainThread,
        .statusBar = s.statusBar,
        .hotkeys = *s.hotkeys,
        .defaults = s.defaults,
        .loginItem = s.loginItem,
        .text = s.text,
        .notifications = s.notifications,
        .updaters = s.updaters,
        .streams = s.streams,
    };
}

Application& LinuxPlatform::application()
{
    return services_->application;
}

} // namespace orvane::os
