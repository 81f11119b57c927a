#include "hotkeys/PortalHotkeys.h"

#include "hotkeys/PortalRequest.h"

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QTimer>

namespace orvane::os {

namespace {
const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
// A portal that is started on demand may take a moment; a missing one answers at once.
constexpr int kVersionTimeoutMs = 5'000;
} // namespace

QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

bool PortalHotkeys::available(const QDBusConnection& bus)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << kInterface << QStringLiteral("version");
    const QDBusMessage reply = bus.call(call, QDBus::Block, kVersionTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    return reply.arguments().constFirst().value<QDBusVariant>().variant().toUInt() >= 1;
}

PortalHotkeys::PortalHotkeys(QDBusConnection bus)
    : bus_(std::move(bus))
{
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
    // Qt matches the slot's argument types by name, which it knows only once the type is registered.
    qRegisterMetaType<QDBusObjectPath>();
    listening_ = bus_.connect(kService, kPath, kInterface, QStringLiteral("Activated"), this,
        SLOT(activated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
}

QString PortalHotkeys::shortcutId(EventHotKeyID id)
{
    // The desktop keeps what the user bound under this id, so it must not change between runs.
    return QStringLiteral("slot-%1").arg(qulonglong(id.id) + 1);
}

OSStatus PortalHotkeys::activate(const Registration& registration)
{
    if (state_ == State::Failed || !listening_)
        return eventInternalErr;
    ids_[shortcutId(registration.id)] = registration.id;
    bindSoon();
    return noErr;
}

void PortalHotkeys::bindSoon()
{
    // Registrations come in a burst; the desktop gets them in one list and asks the user once.
    if (bindPending_)
        return;
    bindPending_ = true;
    QTimer::singleShot(0, this, [this] {
        bindPending_ = false;
        if (state_ == State::NoSession)
            createSession();
        else if (state_ == State::Ready)
            bindShortcuts();
    });
}

void PortalHotkeys::createSession()
{
    state_ = State::Creating;
    const QString token = PortalRequest::newToken();
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CreateSession"));
    call << QVariantMap { { QStringLiteral("handle_token"), token },
        { QStringLiteral("session_handle_token"), PortalRequest::newToken() } };
    PortalRequest::start(
        bus_, call, token,
        [this](uint response, const QVariantMap& results) {
            const QVariant handle = results.value(QStringLiteral("session_handle"));
            session_ = handle.userType() == qMetaTypeId<QDBusObjectPath>() ? handle.value<QDBusObjectPath>().path()
                                                                           : handle.toString();
            // Without a session nothing can be bound; the shortcuts just do not work, as when the
            // user declines them.
            if (response != 0 || session_.isEmpty()) {
                state_ = State::Failed;
                return;
            }
            state_ = State::Ready;
            bindShortcuts();
        },
        this);
}

void PortalHotkeys::bindShortcuts()
{
    QList<PortalShortcut> shortcuts;
    for (const auto& registration : registrations()) {
        const QString id = shortcutId(registration->id);
        const QString trigger = QString::fromStdString(portalTrigger(registration->shortcut));
        shortcuts.append(PortalShortcut { id,
            QVariantMap { { QStringLiteral("description"),
                              QStringLiteral("Play or pause the station of shortcut %1")
                                  .arg(qulonglong(registration->id.id) + 1) },
                { QStringLiteral("preferred_trigger"), trigger } } });
    }
    const QString token = PortalRequest::newToken();
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("BindShortcuts"));
    call << QVariant::fromValue(QDBusObjectPath(session_)) << QVariant::fromValue(shortcuts) << QString()
         << QVariantMap { { QStringLiteral("handle_token"), token } };
    // What the desktop finally bound is its business and the user's: a declined shortcut simply
    // never fires.
    PortalRequest::start(
        bus_, call, token, [](uint, const QVariantMap&) {}, this);
}

void PortalHotkeys::activated(const QDBusObjectPath& session, const QString& shortcutId, qulonglong, const QVariantMap&)
{
    if (session.path() != session_)
        return;
    const auto found = ids_.find(shortcutId);
    if (found != ids_.end())
        deliver(found->second);
}

} // namespace orvane::os
