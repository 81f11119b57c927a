#pragma once
// System-wide shortcuts where the desktop grants them through its portal (Wayland): the program
// asks for a session, binds its shortcuts with a preferred trigger each, and the desktop (and
// the user) decide the keys. The answer comes later, so a registration succeeds once queued.
#include "hotkeys/HotkeyBackend.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <map>

namespace orvane::os {

// One entry of the shortcut list the portal binds: an id of ours and its properties.
struct PortalShortcut {
    QString id;
    QVariantMap properties;
};
QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut);
const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut);

class PortalHotkeys final : public QObject, public HotkeyBackend {
    Q_OBJECT

public:
    // Whether the desktop portal on `bus` offers global shortcuts; waits a few seconds at most.
    static bool available(const QDBusConnection& bus);
    explicit PortalHotkeys(QDBusConnection bus);

protected:
    OSStatus activate(const Registration& registration) override;

private Q_SLOTS:
    void activated(
        const QDBusObjectPath& session, const QString& shortcutId, qulonglong timestamp, const QVariantMap& options);

private:
    enum class State { NoSession, Creating, Ready, Failed };

    static QString shortcutId(EventHotKeyID id);
    void bindSoon();
    void createSession();
    void bindShortcuts();

    QDBusConnection bus_;
    bool listening_ = false; // for presses; without that, binding would be pointless
    State state_ = State::NoSession;
    bool bindPending_ = false;
    QString session_;
    std::map<QString, EventHotKeyID> ids_;
};

} // namespace orvane::os

Q_DECLARE_METATYPE(orvane::os::PortalShortcut)
