#pragma once
// The status menu on the session bus as com.canonical.dbusmenu, read by StatusNotifierItem hosts.
#include "platform/MenuModel.h"
#include "tray/DBusMenuLayout.h"
#include "tray/DBusTypes.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusVariant>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

namespace orvane::os {

class DBusMenuExporter final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ version)
    Q_PROPERTY(QString TextDirection READ textDirection)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QStringList IconThemePath READ iconThemePath)

public:
    static constexpr const char* kObjectPath = "/MenuBar";
    // Carries out a chosen entry; called on the next turn of the event loop, never inside a D-Bus call.
    using Activate = std::function<void(const MenuEntry& entry)>;

    // Exports the (empty) menu at `path` on `connection`.
    DBusMenuExporter(QDBusConnection connection, const QString& path, Activate activate, QObject* parent = nullptr);
    ~DBusMenuExporter() override;

    bool isRegistered() const { return registered_; }
    const QString& path() const { return path_; }

    // What happens when a client starts to open the menu or one of its submenus (AboutToShow,
    // or an "opened" event); called on the next turn of the event loop, after the reply.
    std::function<void()> onOpening;

    // Replaces the whole menu. Cheap: ids and layout are made when a client first asks, and the
    // change signals go out once on the next turn of the event loop however many menus came in.
    void setMenu(std::shared_ptr<const MenuModel> menu);
    void setIconThemePath(const QStringList& paths) { iconThemePath_ = paths; }
    // For hosts that open one level of submenus only: menus set from now on are laid out
    // withShallowSubmenus.
    void setShallowSubmenus(bool shallow) { shallowSubmenus_ = shallow; }
    // Grows by one with every menu set.
    uint revision() const { return revision_; }
    // Sends the pending change signals now.
    void flush();
    // The layout clients see now: ids are kept from the previous one where entries stay the same.
    const DBusMenuLayout& layout();

    uint version() const { return 3; }
    QString textDirection() const;
    QString status() const { return QStringLiteral("normal"); }
    QStringList iconThemePath() const { return iconThemePath_; }

public Q_SLOTS:
    uint GetLayout(
        int parentId, int recursionDepth, const QStringList& propertyNames, orvane::os::DBusMenuLayoutItem& layout);
    orvane::os::DBusMenuItemList GetGroupProperties(const QList<int>& ids, const QStringList& propertyNames);
    QDBusVariant GetProperty(int id, const QString& name);
    void Event(int id, const QString& eventId, const QDBusVariant& data, uint timestamp);
    QList<int> EventGroup(const orvane::os::DBusMenuEventList& events);
    bool AboutToShow(int id);
    QList<int> AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors);

Q_SIGNALS:
    void LayoutUpdated(uint revision, int parent);
    void ItemsPropertiesUpdated(
        const orvane::os::DBusMenuItemList& updatedProps, const orvane::os::DBusMenuItemKeysList& removedProps);
    void ItemActivationRequested(int id, uint timestamp);

private:
    // Handles one event; false when the id names no entry of the current menu.
    bool handleEvent(int id, const QString& eventId);
    void sendInvalidId(int id);
    void opening();

    QDBusConnection connection_;
    QString path_;
    Activate activate_;
    bool registered_ = false;
    QStringList iconThemePath_;
    bool shallowSubmenus_ = false;

    std::shared_ptr<const MenuModel> menu_;
    // The menu the last change signals described; the next ones say what differs from it.
    std::shared_ptr<const MenuModel> announced_;
    // The layout of the current menu, or of an earlier one until a client asks again.
    std::unique_ptr<DBusMenuLayout> layout_;
    uint revision_ = 0;
    QTimer signalTimer_;
};

} // namespace orvane::os
