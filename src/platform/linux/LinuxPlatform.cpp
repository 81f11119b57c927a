#include "LinuxPlatform.h"

#include "core/DBusNotifications.h"
#include "core/JsonDefaultsStore.h"
#include "core/QtApplication.h"
#include "core/QtHttpClient.h"
#include "core/QtMainThread.h"
#include "core/VolumeControl.h"
#include "gst/GstMediaEngine.h"
#include "hotkeys/MakeHotkeyService.h"
#include "mpris/MprisService.h"
#include "tray/QtLocalizedText.h"
#include "tray/TrayStatusBar.h"
#include "tray/XdgLoginItem.h"
#include "update/FeedUpdater.h"

namespace orvane::os {

// One member per service, made in this order and destroyed in reverse.
struct LinuxPlatform::Services {
    Services(JsonDefaultsStore& defaultsStore, const Settings& settings)
        : defaults(defaultsStore),
          streams(settings.streams),
          media(settings.audioSink),
          updaters({http, notifications, defaults, mainThread}, {settings.updateFeedURL, ORVANE_VERSION})
    {
        media.setVolume(volume.volume());
        QObject::connect(
            &volume, &VolumeControl::volumeChanged, &volume, [this](double value) { media.setVolume(value); });
        mpris.useVolume(volume);
    }

    JsonDefaultsStore& defaults;
    StreamSettings streams;
    QtApplication application;
    QtMainThreadDispatcher mainThread;
    QtHttpClient http;
    DBusNotificationCenter notifications;
    VolumeControl volume{defaults};
    GstMediaEngine media;             // gst/
    MprisService mpris{application, media}; // mpris/: now playing and remote commands
    FeedUpdaterFactory updaters;      // update/
    TrayStatusBar statusBar{application, {&volume, &notifications}}; // tray/
    XdgLoginItem loginItem;               // tray/
    QtLocalizedText text;                 // tray/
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
