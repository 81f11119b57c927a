#include "tray/StatusNotifierRegistration.h"

#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <cstdio>

namespace orvane::os {

StatusNotifierRegistration::StatusNotifierRegistration(QDBusConnection connection, QObject* parent)
    : QObject(parent)
    , connection_(std::move(connection))
{
    if (!connection_.isConnected())
        return;
    watcher_.setConnection(connection_);
    watcher_.setWatchMode(QDBusServiceWatcher::WatchForOwnerChange);
    watcher_.addWatchedService(QString::fromLatin1(kWatcherService));
    connect(&watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
        [this](const QString&, const QString&, const QString& newOwner) {
            if (newOwner.isEmpty()) {
                ++attempt_;
                setRegistered(false);
            } else {
                // A new watcher, or the old one restarted: it knows nothing of us yet.
                registerWithWatcher();
            }
        });

    // Sent only after the watch is in place, so a watcher starting meanwhile is not missed; and
    // straight to the watcher rather than asking the bus first whether it is there, a round trip
    // less before the item shows. Sent now, before the item has its first title and menu: hosts
    // read those through calls served on this thread, so never before the launch has set them.
    registerWithWatcher();
}

void StatusNotifierRegistration::registerWithWatcher()
{
    const uint64_t attempt = ++attempt_;
    QDBusMessage request
        = QDBusMessage::createMethodCall(QString::fromLatin1(kWatcherService), QString::fromLatin1(kWatcherPath),
            QString::fromLatin1(kWatcherService), QStringLiteral("RegisterStatusNotifierItem"));
    request << connection_.baseService();
    // A watcher that is not running is not started for us; one that starts later is watched for.
    request.setAutoStartService(false);
    auto* pending = new QDBusPendingCallWatcher(connection_.asyncCall(request), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this, attempt](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        if (attempt != attempt_)
            return;
        const QDBusPendingReply<> reply = *call;
        // No watcher yet: the bus answers for it, and the watch above registers with the next one.
        if (reply.isError()
            && (reply.error().type() == QDBusError::ServiceUnknown
                || reply.error().name() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner"))) {
            setRegistered(false);
            return;
        }
        if (reply.isError()) {
            std::fprintf(stderr,
                "orvanemenu: the status notifier watcher refused the status item (%s); "
                "trying again when it restarts\n",
                qUtf8Printable(reply.error().message()));
            setRegistered(false);
            return;
        }
        setRegistered(true);
    });
}

void StatusNotifierRegistration::setRegistered(bool registered)
{
    if (registered == registered_)
        return;
    registered_ = registered;
    Q_EMIT registeredChanged(registered_);
}

} // namespace orvane::os
