#include "mpris/MprisService.h"

#include "core/VolumeControl.h"

#include "mpris/MprisAdaptors.h"
#include "mpris/TrackId.h"

#include <QDBusMessage>
#include <QDBusObjectPath>

#include <cstdio>

namespace orvane::os {

namespace {

const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

// After a player appears, how often and how long to look for its seekable range.
constexpr int kRangeWatchIntervalMs = 500;
constexpr int kRangeWatchTicks = 60;

void report(const QString& line)
{
    std::fprintf(stderr, "orvanemenu: %s\n", qUtf8Printable(line));
}

bool sameInfo(const std::optional<NowPlayingInfo>& a, const std::optional<NowPlayingInfo>& b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a || (a->isLiveStream == b->isLiveStream && a->title == b->title && a->artist == b->artist);
}

QVariantMap metadataOf(const std::optional<NowPlayingInfo>& info)
{
    QVariantMap metadata;
    if (!info)
        return metadata;
    const QString title = QString::fromStdString(info->title);
    metadata.insert(QStringLiteral("mpris:trackid"),
        QVariant::fromValue(QDBusObjectPath(QString::fromStdString(stationTrackId(info->title)))));
    metadata.insert(QStringLiteral("xesam:title"), title);
    metadata.insert(QStringLiteral("xesam:artist"), QStringList { QString::fromStdString(info->artist) });
    // A live stream has no length; clients show no progress bar without mpris:length.
    return metadata;
}

} // namespace

MprisService::MprisService(Application& application, PlaybackProbe& probe, QDBusConnection bus)
    : application_(application)
    , probe_(probe)
    , bus_(std::move(bus))
    , playerAdaptor_(new MprisPlayerAdaptor(*this, *this))
{
    new MprisRootAdaptor(*this, *this);
    announced_ = current();
    probe_.onSeeked = [this](int64_t positionMicroseconds) {
        Q_EMIT playerAdaptor_->Seeked(qlonglong(positionMicroseconds));
        announceChanges();
    };
    probe_.onPlayersChanged = [this] {
        announceChanges();
        watchSeekableRange();
    };
    rangeWatch_.setInterval(kRangeWatchIntervalMs);
    connect(&rangeWatch_, &QTimer::timeout, this, &MprisService::onRangeWatchTick);

    if (!bus_.isConnected()) {
        report(QStringLiteral("no session bus (%1); media keys and media controls will not reach the player")
                   .arg(bus_.lastError().message()));
        return;
    }
    if (!bus_.registerObject(QString::fromLatin1(kObjectPath), this, QDBusConnection::ExportAdaptors)) {
        report(QStringLiteral("cannot export %1 on the session bus; media keys and media controls will not "
                              "reach the player")
                   .arg(QString::fromLatin1(kObjectPath)));
        return;
    }
    if (!bus_.registerService(QString::fromLatin1(kBusName))) {
        report(QStringLiteral("the bus name %1 is taken by another program; media keys and media controls will "
                              "reach that one, not this player")
                   .arg(QString::fromLatin1(kBusName)));
    }
}

MprisService::~MprisService()
{
    probe_.onSeeked = nullptr;
    probe_.onPlayersChanged = nullptr;
    if (bus_.isConnected()) {
        bus_.unregisterObject(QString::fromLatin1(kObjectPath));
        bus_.unregisterService(QString::fromLatin1(kBusName));
    }
}

void MprisService::useVolume(VolumeControl& volume)
{
    volume_ = &volume;
    connect(volume_, &VolumeControl::volumeChanged, this, [this] { announceChanges(); });
    announceChanges();
}

double MprisService::volume() const
{
    return volume_ ? volume_->volume() : 1.0;
}

void MprisService::setVolume(double volume)
{
    if (volume_)
        volume_->setVolume(volume);
}

void MprisService::setNowPlayingInfo(const NowPlayingInfo& info)
{
    info_ = info;
    announceChanges();
}

void MprisService::setPlaybackState(PlaybackState state)
{
    state_ = state;
    announceChanges();
}

void MprisService::addHandler(RemoteCommand command, RemoteCommandHandler handler)
{
    if (handler)
        handlers_[command].push_back(std::move(handler));
}

void MprisService::setPreferredIntervals(RemoteCommand command, std::vector<double> seconds)
{
    preferredIntervals_[command] = std::move(seconds);
}

QString MprisService::playbackStatus() const
{
    if (!state_)
        return QStringLiteral("Stopped");
    return *state_ == PlaybackState::playing ? QStringLiteral("Playing") : QStringLiteral("Paused");
}

QVariantMap MprisService::metadata() const
{
    return metadataOf(info_);
}

qlonglong MprisService::position() const
{
    return qlonglong(probe_.positionMicroseconds().value_or(0));
}

bool MprisService::canSeek() const
{
    const std::optional<MediaTimeRange> range = probe_.lastSeekableRange();
    if (!range || !range->duration.isNumeric())
        return false;
    return mediaTimeCompare(range->duration, mediaTimeMake(kMinimumSeekableSeconds, 1)) >= 0;
}

void MprisService::quit()
{
    application_.terminate();
}

void MprisService::perform(RemoteCommand command, const QDBusMessage& message)
{
    const auto found = handlers_.find(command);
    if (found == handlers_.end() || found->second.empty()) {
        replyError(message, kErrorNotSupported, QStringLiteral("This player does not answer this command"));
        return;
    }
    // A handler may register further handlers; run the ones there were when the command came.
    const std::vector<RemoteCommandHandler> handlers = found->second;
    bool failed = false;
    for (const RemoteCommandHandler& handler : handlers)
        failed = handler() == RemoteCommandHandlerStatus::commandFailed || failed;
    if (!failed)
        return;
    // The one refusal the player makes is playing before a station exists; say so plainly.
    if (!info_)
        replyError(message, kErrorNoStation, QStringLiteral("No station has been chosen yet"));
    else
        replyError(message, kErrorFailed, QStringLiteral("The player could not carry out this command"));
}

void MprisService::seek(qlonglong offsetMicroseconds, const QDBusMessage& message)
{
    // The step is the player's own; the offset gives only the direction.
    if (offsetMicroseconds > 0)
        perform(RemoteCommand::skipForward, message);
    else if (offsetMicroseconds < 0)
        perform(RemoteCommand::skipBackward, message);
}

void MprisService::replyError(const QDBusMessage& message, const char* name, const QString& text)
{
    message.setDelayedReply(true);
    bus_.send(message.createErrorReply(QString::fromLatin1(name), text));
}

MprisService::Announced MprisService::current() const
{
    return Announced { playbackStatus(), info_, canPlay(), canSeek(), volume() };
}

void MprisService::announceChanges()
{
    const Announced now = current();
    QVariantMap changed;
    if (now.playbackStatus != announced_.playbackStatus)
        changed.insert(QStringLiteral("PlaybackStatus"), now.playbackStatus);
    if (!sameInfo(now.info, announced_.info))
        changed.insert(QStringLiteral("Metadata"), metadataOf(now.info));
    if (now.canPlay != announced_.canPlay)
        changed.insert(QStringLiteral("CanPlay"), now.canPlay);
    if (now.canSeek != announced_.canSeek)
        changed.insert(QStringLiteral("CanSeek"), now.canSeek);
    if (now.volume != announced_.volume)
        changed.insert(QStringLiteral("Volume"), now.volume);
    announced_ = now;
    if (changed.isEmpty() || !bus_.isConnected())
        return;
    QDBusMessage signal = QDBusMessage::createSignal(
        QString::fromLatin1(kObjectPath), kPropertiesInterface, QStringLiteral("PropertiesChanged"));
    signal << kPlayerInterface << changed << QStringList();
    bus_.send(signal);
}

void MprisService::watchSeekableRange()
{
    rangeWatchTicksLeft_ = kRangeWatchTicks;
    rangeWatch_.start();
}

void MprisService::onRangeWatchTick()
{
    announceChanges();
    if (--rangeWatchTicksLeft_ <= 0 || announced_.canSeek)
        rangeWatch_.stop();
}

} // namespace orvane::os
