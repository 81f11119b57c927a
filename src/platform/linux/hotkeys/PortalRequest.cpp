#include "hotkeys/PortalRequest.h"

#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QRandomGenerator>

namespace orvane::os {

namespace {
const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");
constexpr uint kOtherError = 2;
} // namespace

QString PortalRequest::newToken()
{
    static uint counter = 0;
    return QStringLiteral("orvanemenu_%1_%2").arg(++counter).arg(QRandomGenerator::global()->generate());
}

PortalRequest::PortalRequest(QDBusConnection bus, Completion completion, QObject* parent)
    : QObject(parent)
    , bus_(std::move(bus))
    , completion_(std::move(completion))
{
}

void PortalRequest::start(
    QDBusConnection bus, const QDBusMessage& call, const QString& token, Completion completion, QObject* parent)
{
    auto* request = new PortalRequest(bus, std::move(completion), parent);
    // The request object's path follows from our bus name and the token, so we listen before
    // calling and cannot miss a Response that comes quickly.
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    request->listen(QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token));

    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), request);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, request, [request](QDBusPendingCallWatcher* self) {
        self->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *self;
        if (reply.isError()) {
            request->finish(kOtherError, {});
            return;
        }
        // Portals older than the token convention answer on a path of their own choosing.
        if (reply.value().path() != request->path_)
            request->listen(reply.value().path());
    });
}

void PortalRequest::listen(const QString& path)
{
    if (!path_.isEmpty())
        bus_.disconnect(kPortalService, path_, kRequestInterface, QStringLiteral("Response"), this,
            SLOT(response(uint, QVariantMap)));
    path_ = path;
    bus_.connect(
        kPortalService, path_, kRequestInterface, QStringLiteral("Response"), this, SLOT(response(uint, QVariantMap)));
}

void PortalRequest::response(uint response, const QVariantMap& results)
{
    finish(response, results);
}

void PortalRequest::finish(uint response, const QVariantMap& results)
{
    if (!completion_)
        return;
    bus_.disconnect(
        kPortalService, path_, kRequestInterface, QStringLiteral("Response"), this, SLOT(response(uint, QVariantMap)));
    const Completion completion = std::move(completion_);
    completion_ = nullptr;
    deleteLater();
    completion(response, results);
}

} // namespace orvane::os
