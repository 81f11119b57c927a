#include "tray/StatusNotifierRegistration.h"

#include <QDBusConnectionInterface>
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

    // Asked only after the watch is in place, so a watcher starting meanwhile is not missed.
    QDBusMessage hasOwner = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("NameHasOwner"));
    hasOwner << QString::fromLatin1(kWatcherService);
    auto* pending = new QDBusPendingCallWatcher(connection_.asyncCall(hasOwner), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusPendingReply<bool> reply = *call;
        if (reply.isValid() && reply.value() && !registered_)
            registerWithWatcher();
    });
}

void StatusNotifierRegistration::registerWithWatcher()
{
    const uint64_t attempt = ++attempt_;
    QDBusMessage request
        = QDBusMessage::createMethodCall(QString::fromLatin1(kWatcherService), QString::fromLatin1(kWatcherPath),
            QString::fromLatin1(kWatcherService), QStringLiteral("RegisterStatusNotifierItem"));
    request << connection_.baseService();
    auto* pending = new QDBusPendingCallWatcher(connection_.asyncCall(request), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this, attempt](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        if (attempt != attempt_)
            return;
        const QDBusPendingReply<> reply = *call;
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
