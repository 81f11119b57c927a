#pragma once
// The desktop's Now Playing display and its media commands: MPRIS2 on the session bus, where
// media keys, panel widgets and playerctl find the player.
#include "core/GLibRef.h"
#include "modules/PlaybackProbe.h"
#include "platform/NowPlaying.h"
#include "platform/RemoteCommands.h"
#include "platform/StatusItem.h"

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane::os {

class VolumeControl;

// The exported object /org/mpris/MediaPlayer2 with its two interfaces. Everything runs on the
// main thread: GDBus delivers calls to the default main context, and so are the probe's
// callbacks.
class MprisService final : public NowPlaying, public RemoteCommands {
public:
    static constexpr const char* kBusName = "org.mpris.MediaPlayer2.orvanemenu";
    static constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";
    static constexpr const char* kErrorNoStation = "org.mpris.MediaPlayer2.orvanemenu.Error.NoStation";
    static constexpr const char* kErrorFailed = "org.mpris.MediaPlayer2.orvanemenu.Error.Failed";
    static constexpr const char* kErrorNotSupported = "org.mpris.MediaPlayer2.orvanemenu.Error.NotSupported";

    // Exports the object on the process's session bus and asks for the bus name; a name held by
    // someone else is reported on standard error once the bus answers, and the program goes on
    // without media-key control. `probe` must outlive this object; its callbacks are taken over.
    MprisService(Application& application, PlaybackProbe& probe);
    ~MprisService() override;
    MprisService(const MprisService&) = delete;
    MprisService& operator=(const MprisService&) = delete;

    // Volume reads and writes `volume` from now on, and its changes are announced; without one
    // it is fixed at full. `volume` must outlive this object.
    void useVolume(VolumeControl& volume);

    // NowPlaying
    void setInfo(const NowPlayingInfo& info) override;
    void setState(PlaybackState state) override;

    // RemoteCommands
    void addHandler(RemoteCommand command, RemoteCommandHandler handler) override;

private:
    // The properties whose changes are announced. Position is deliberately absent: clients
    // extrapolate it from PlaybackStatus and Rate, and learn of jumps through Seeked.
    struct Announced {
        std::string playbackStatus;
        std::optional<NowPlayingInfo> info;
        bool canPlay = false;
        bool canSeek = false;
        double volume = 1.0;
    };

    struct NodeInfoUnref {
        void operator()(GDBusNodeInfo* info) const { g_dbus_node_info_unref(info); }
    };

    static void onMethodCall(GDBusConnection*, const char* sender, const char* path, const char* interface,
        const char* method, GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);
    static GVariant* onGetProperty(GDBusConnection*, const char* sender, const char* path, const char* interface,
        const char* property, GError** error, gpointer self);
    static gboolean onSetProperty(GDBusConnection*, const char* sender, const char* path, const char* interface,
        const char* property, GVariant* value, GError** error, gpointer self);
    static void onNameAcquired(GDBusConnection*, const char* name, gpointer self);
    static void onNameLost(GDBusConnection* bus, const char* name, gpointer self);
    static gboolean onRangeWatchTick(gpointer self);

    void registerOnBus();
    void playerMethod(const std::string& method, GVariant* parameters, GDBusMethodInvocation* invocation);
    GVariant* rootProperty(const std::string& name) const;
    GVariant* playerProperty(const std::string& name) const;

    std::string playbackStatus() const;
    GVariant* metadata() const;
    // In MPRIS's unit, microseconds; 0 when not known.
    int64_t positionMicroseconds() const;
    bool canPlay() const { return info_.has_value(); }
    bool canSeek() const;
    double volume() const;
    void setVolume(double volume);
    // Runs the command's handlers and answers `invocation`: a failure becomes its D-Bus error.
    void perform(RemoteCommand command, GDBusMethodInvocation* invocation);
    void seek(int64_t offsetMicroseconds, GDBusMethodInvocation* invocation);

    Announced current() const;
    // Sends one PropertiesChanged with whatever differs from what was last announced.
    void announceChanges();
    void emitSeeked(std::chrono::nanoseconds position);
    // A new stream reports its seekable range only once it has loaded: look again a few times
    // over the next seconds, then stop, so nothing ticks while idle.
    void watchSeekableRange();

    Application& application_;
    PlaybackProbe& probe_;
    GObjectRef<GDBusConnection> bus_;
    std::unique_ptr<GDBusNodeInfo, NodeInfoUnref> introspection_;
    std::vector<guint> registrations_;
    guint nameOwnerId_ = 0;
    bool nameAcquired_ = false;
    VolumeControl* volume_ = nullptr;
    std::size_t volumeListener_ = 0;

    std::optional<NowPlayingInfo> info_;
    std::optional<PlaybackState> state_;
    Announced announced_;
    std::map<RemoteCommand, std::vector<RemoteCommandHandler>> handlers_;

    GSourceId rangeWatch_;
    int rangeWatchTicksLeft_ = 0;
};

} // namespace orvane::os
