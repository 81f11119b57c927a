#include "LinuxPlatform.h"

#include "core/DBusNotifications.h"
#include "core/JsonDefaultsStore.h"
#include "core/GLibMainThread.h"
#include "core/VolumeControl.h"
#include "hotkeys/MakeHotkeyService.h"
#include "modules/LazyHttpClient.h"
#include "modules/LazyMediaEngine.h"
#include "mpris/MprisService.h"
#include "tray/BuiltInLocalizedText.h"
#include "tray/TrayStatusBar.h"
#include "tray/XdgLoginItem.h"

namespace orvane::os {

namespace {

// A process no later start can reach: the handlers are never called.
class NoAppCommands final : public AppCommandCenter {
public:
    void setHandlers(AppCommandHandlers) override { }
};

} // namespace

// One member per service, made in this order and destroyed in reverse.
struct LinuxPlatform::Services {
    Services(Application& app, JsonDefaultsStore& defaultsStore, const Settings& settings,
        AppCommandCenter* commands)
        : appCommands(commands ? *commands : noAppCommands),
          defaults(defaultsStore),
          streams(settings.streams),
          application(app),
          // GStreamer's HTTP source runs on libsoup, which the HTTP module guards for the whole
          // process (SoupStreamCloseGuard.h): that module is loaded first. Streams play through
          // its loopback relay, which keeps the segments heard last for a skip back.
          media(settings.audioSink, [this] { http.load(); }, [this](const std::string& url) { return http.streamURL(url); })
    {
        media.setVolume(volume.volume());
        volume.addListener([this](double value) { media.setVolume(value); });
        mpris.useVolume(volume);
    }

    NoAppCommands noAppCommands;
    AppCommandCenter& appCommands; // instance/: commands from later starts
    JsonDefaultsStore& defaults;
    StreamSettings streams;
    Application& application;
    GLibMainThreadDispatcher mainThread;
    LazyHttpClient http; // modules/: libsoup, loaded at the first request or warm-up
    DBusNotificationCenter notifications;
    VolumeControl volume{defaults};
    LazyMediaEngine media;            // modules/: GStreamer, loaded at the first warm-up or play
    MprisService mpris{application, media}; // mpris/: now playing and remote commands
    // GStreamer costs some 12 MB once started, and mapping it and libsoup slows the start, so an
    // idle program loads neither; a menu that opens is the sign a click may follow, and both are
    // ready before it arrives. A hot key or a media key loads them on its first play.
    TrayStatusBar statusBar { application, { &volume, &notifications, [this] {
        // Every station's master playlist is on the stream server: the connection to it (TLS
        // handshake and proxy included) is ready before the click.
        http.warmUp(streams.streamBaseURL);
        media.warmUp();
    } } }; // tray/
    XdgLoginItem loginItem;               // tray/
    BuiltInLocalizedText text;            // tray/
    // Connects to the X server once the status item has asked to be shown.
    std::unique_ptr<HotkeyService> hotkeys = makeHotkeyServiceOnFirstUse(); // hotkeys/
};

LinuxPlatform::LinuxPlatform(Application& application, JsonDefaultsStore& defaults, const Settings& settings,
    AppCommandCenter* appCommands)
    : services_(std::make_unique<Services>(application, defaults, settings, appCommands))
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
        .appCommands = s.appCommands,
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

} // namespace orvane::os
