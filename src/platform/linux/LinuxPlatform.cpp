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

namespace orvane::os {

// One member per service, made in this order and destroyed in reverse.
struct LinuxPlatform::Services {
    Services(JsonDefaultsStore& defaultsStore, const Settings& settings)
        : defaults(defaultsStore),
          streams(settings.streams),
          media(settings.audioSink)
    {
        media.warmUp();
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

Platform LinuxPlatform::platform(UpdaterFactory& updaters)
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
        .updaters = updaters,
        .streams = s.streams,
    };
}

HttpClient& LinuxPlatform::http()
{
    return services_->http;
}

NotificationCenter& LinuxPlatform::notifications()
{
    return services_->notifications;
}

MainThreadDispatcher& LinuxPlatform::mainThread()
{
    return services_->mainThread;
}

Application& LinuxPlatform::application()
{
    return services_->application;
}

} // namespace orvane::os
