/*
 * Turns MPRIS calls and property reads arriving over D-Bus into calls on one MprisService. The
 * adaptors keep no playback state, only a reference to the service, which must outlive them.
 * Transport slots become a RemoteCommand and take the caller's message along to perform(), while
 * reads ask the service afresh each time.
 */
#include "mpris/MprisAdaptors.h"

#include "mpris/MprisService.h"

namespace orvane::os {

// The parent is the object QtDBus exports; as a QObject child, the adaptor is deleted with it.
MprisRootAdaptor::MprisRootAdaptor(MprisService& service, QObject& parent)
    : QDBusAbstractAdaptor(&parent)
    , service_(service)
{
}

void MprisRootAdaptor::Quit()
{
    service_.quit();
}

MprisPlayerAdaptor::MprisPlayerAdaptor(MprisService& service, QObject& parent)
    : QDBusAbstractAdaptor(&parent)
    , service_(service)
{
}

QString MprisPlayerAdaptor::playbackStatus() const
{
    return service_.playbackStatus();
}

QVariantMap MprisPlayerAdaptor::metadata() const
{
    return service_.metadata();
}

// In microseconds, as MPRIS counts time.
qlonglong MprisPlayerAdaptor::position() const
{
    return service_.position();
}

bool MprisPlayerAdaptor::canPlay() const
{
    return service_.canPlay();
}

bool MprisPlayerAdaptor::canSeek() const
{
    return service_.canSeek();
}

double MprisPlayerAdaptor::volume() const
{
    return service_.volume();
}

// Reached through Properties.Set on Volume, since the property is declared with WRITE.
void MprisPlayerAdaptor::setVolume(double volume)
{
    service_.setVolume(volume);
}

void MprisPlayerAdaptor::Next(const QDBusMessage& message)
{
    service_.perform(RemoteCommand::nextTrack, message);
}

void MprisPlayerAdaptor::Previous(const QDBusMessage& message)
{
    service_.perform(RemoteCommand::previousTrack, message);
}

void MprisPlayerAdaptor::Pause(const QDBusMessage& message)
{
    service_.perform(RemoteCommand::pause, message);
}

void MprisPlayerAdaptor::PlayPause(const QDBusMessage& message)
{
    service_.perform(RemoteCommand::togglePlayPause, message);
}

void MprisPlayerAdaptor::Stop(const QDBusMessage& message)
{
    // A radio has nothing to rewind to on stop; stopping is pausing, as the menu does it.
    service_.perform(RemoteCommand::pause, message);
}

void MprisPlayerAdaptor::Play(const QDBusMessage& message)
{
    service_.perform(RemoteCommand::play, message);
}

// Offset is relative and in microseconds: -10000000 asks to go back ten seconds.
void MprisPlayerAdaptor::Seek(qlonglong Offset, const QDBusMessage& message)
{
    service_.seek(Offset, message);
}

// With an empty body QtDBus still sends an empty reply, so the caller sees success and playback
// stays as it was.
void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath&, qlonglong)
{
}

void MprisPlayerAdaptor::OpenUri(const QString&)
{
}

} // namespace orvane::os
