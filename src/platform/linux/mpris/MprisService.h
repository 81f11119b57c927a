#pragma once
// The Now Playing centre and the remote command centre of a Linux desktop: MPRIS2 on the
// session bus, where media keys, panel widgets and playerctl find the player.
#include "gst/PlaybackProbe.h"
#include "platform/NowPlaying.h"
#include "platform/RemoteCommands.h"
#include "platform/StatusItem.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantMap>

#include <map>
#include <optional>
#include <vector>

class QDBusMessage;

namespace orvane::os {

class MprisPlayerAdaptor;
class VolumeControl;

// The exported object /org/mpris/MediaPlayer2; its two interfaces are adaptors it owns.
// Everything runs on the main thread: D-Bus calls are delivered there, and so are the probe's
// callbacks.
class MprisService final : public QObject, public NowPlayingCenter, public RemoteCommandCenter {
    Q_OBJECT

public:
    static constexpr const char* kBusName = "org.mpris.MediaPlayer2.orvanemenu";
    static constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";
    static constexpr const char* kErrorNoStation = "org.mpris.MediaPlayer2.orvanemenu.Error.NoStation";
    static constexpr const char* kErrorFailed = "org.mpris.MediaPlayer2.orvanemenu.Error.Failed";
    static constexpr const char* kErrorNotSupported = "org.mpris.MediaPlayer2.orvanemenu.Error.NotSupported";
    // Seeking is offered only when the stream keeps at least this much to move about in.
    static constexpr int kMinimumSeekableSeconds = 30;

    // Exports the object and takes the bus name; a name held by someone else is reported on
    // standard error and the program goes on without media-key control. `probe` must outlive
    // this object; its callbacks are taken over.
    MprisService(Application& application, PlaybackProbe& probe, QDBusConnection bus = QDBusConnection::sessionBus());
    ~MprisService() override;
    MprisService(const MprisService&) = delete;
    MprisService& operator=(const MprisService&) = delete;

    // Volume reads and writes `volume` from now on, and its changes are announced; without one
    // it is fixed at full. `volume` must outlive this object.
    void useVolume(VolumeControl& volume);

    // NowPlayingCenter
    void setNowPlayingInfo(const NowPlayingInfo& info) override;
    void setPlaybackState(PlaybackState state) override;

    // RemoteCommandCenter
    void addHandler(RemoteCommand command, RemoteCommandHandler handler) override;
    void setPreferredIntervals(RemoteCommand command, std::vector<double> seconds) override;

    // What the adaptors publish and forward.
    QString playbackStatus() const;
    QVariantMap metadata() const;
    qlonglong position() const;
    bool canPlay() const { return info_.has_value(); }
    bool canSeek() const;
    double volume() const;
    void setVolume(double volume);
    void quit();
    // Runs the command's handlers; a failure becomes the D-Bus error reply to `message`.
    void perform(RemoteCommand command, const QDBusMessage& message);
    void seek(qlonglong offsetMicroseconds, const QDBusMessage& message);

private:
    // The properties whose changes are announced. Position is deliberately absent: clients
    // extrapolate it from PlaybackStatus and Rate, and learn of jumps through Seeked.
    struct Announced {
        QString playbackStatus;
        std::optional<NowPlayingInfo> info;
        bool canPlay = false;
        bool canSeek = false;
        double volume = 1.0;
    };

    Announced current() const;
    // Sends one PropertiesChanged with whatever differs from what was last announced.
    void announceChanges();
    // A new stream reports its seekable range only once it has loaded: look again a few times
    // over the next seconds, then stop, so nothing ticks while idle.
    void watchSeekableRange();
    void onRangeWatchTick();
    void replyError(const QDBusMessage& message, const char* name, const QString& text);

    Application& application_;
    PlaybackProbe& probe_;
    QDBusConnection bus_;
    MprisPlayerAdaptor* playerAdaptor_; // owned by this object (Qt parent), like the root adaptor
    VolumeControl* volume_ = nullptr;

    std::optional<NowPlayingInfo> info_;
    std::optional<PlaybackState> state_;
    Announced announced_;
    std::map<RemoteCommand, std::vector<RemoteCommandHandler>> handlers_;
    // No MPRIS counterpart: Seek carries its own offset, and every skip moves by the fixed step.
    std::map<RemoteCommand, std::vector<double>> preferredIntervals_;

    QTimer rangeWatch_;
    int rangeWatchTicksLeft_ = 0;
};

} // namespace orvane::os
