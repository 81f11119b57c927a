#include "tray/DBusMenuExporter.h"

#include <QDBusError>
#include <QLocale>
#include <QMetaObject>

#include <cstdio>
#include <utility>
#include <vector>

namespace orvane::os {

namespace {

const QString kClicked = QStringLiteral("clicked");
const QString kOpened = QStringLiteral("opened");

// Walks two menus in step, numbering entries in menu order as DBusMenuLayout does. Collects
// what changed in the entries' properties by position; false as soon as the menus differ in
// shape, since ids then moved. An entry that gets a new id is left out: clients read it afresh.
bool diffSameShape(const MenuModel& before, const MenuModel& after, std::size_t& position,
    std::vector<std::pair<std::size_t, QVariantMap>>& updated,
    std::vector<std::pair<std::size_t, QStringList>>& removed)
{
    if (before.size() != after.size())
        return false;
    for (std::size_t i = 0; i < before.size(); ++i) {
        const MenuEntry& a = before[i];
        const MenuEntry& b = after[i];
        const std::size_t here = position++;
        const bool aOpens = a.submenu && !a.isSeparator;
        const bool bOpens = b.submenu && !b.isSeparator;
        if (a.isSeparator != b.isSeparator || aOpens != bOpens)
            return false;
        if (!needsNewId(a, b)
            && (a.title != b.title || a.action != b.action || a.state != b.state || a.modifierMask != b.modifierMask)) {
            const QVariantMap was = dbusMenuProperties(a);
            const QVariantMap now = dbusMenuProperties(b);
            QVariantMap changed;
            for (auto it = now.constBegin(); it != now.constEnd(); ++it) {
                const auto old = was.constFind(it.key());
                if (old == was.constEnd() || *old != it.value())
                    changed.insert(it.key(), it.value());
            }
            QStringList gone;
            for (auto it = was.constBegin(); it != was.constEnd(); ++it) {
                if (!now.contains(it.key()))
                    gone << it.key();
            }
            if (!changed.isEmpty())
                updated.emplace_back(here, std::move(changed));
            if (!gone.isEmpty())
                removed.emplace_back(here, std::move(gone));
        }
        if (aOpens && !diffSameShape(*a.submenu, *b.submenu, position, updated, removed))
            return false;
    }
    return true;
}

} // namespace

DBusMenuExporter::DBusMenuExporter(QDBusConnection connection, const QString& path, Activate activate, QObject* parent)
    : QObject(parent)
    , connection_(std::move(connection))
    , path_(path)
    , activate_(std::move(activate))
    , menu_(std::make_shared<const MenuModel>())
    , announced_(menu_)
{
    registerDBusTypes();
    signalTimer_.setSingleShot(true);
    signalTimer_.setInterval(0);
    connect(&signalTimer_, &QTimer::timeout, this, &DBusMenuExporter::flush);
    // Without a bus the status item says so once; a path already taken is worth its own line.
    if (!connection_.isConnected())
        return;
    registered_ = connection_.registerObject(path_, this,
        QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals | QDBusConnection::ExportAllProperties);
    if (!registered_) {
        std::fprintf(stderr,
            "orvanemenu: cannot publish the status menu at %s on the session bus; "
            "status item hosts will show no menu\n",
            qUtf8Printable(path_));
    }
}

DBusMenuExporter::~DBusMenuExporter()
{
    if (registered_)
        connection_.unregisterObject(path_);
}

void DBusMenuExporter::setMenu(std::shared_ptr<const MenuModel> menu)
{
    if (!menu)
        menu_ = std::make_shared<const MenuModel>();
    else if (shallowSubmenus_)
        menu_ = std::make_shared<const MenuModel>(withShallowSubmenus(*menu));
    else
        menu_ = std::move(menu);
    ++revision_;
    if (!signalTimer_.isActive())
        signalTimer_.start();
}

void DBusMenuExporter::flush()
{
    signalTimer_.stop();
    if (announced_ == menu_)
        return;
    std::vector<std::pair<std::size_t, QVariantMap>> updated;
    std::vector<std::pair<std::size_t, QStringList>> removed;
    std::size_t position = 1;
    // Where only properties changed (a tick, a title), say which, for clients that keep their
    // items; every client also hears that the layout has a new revision.
    if (diffSameShape(*announced_, *menu_, position, updated, removed) && (!updated.empty() || !removed.empty())) {
        const DBusMenuLayout& current = layout();
        DBusMenuItemList updatedItems;
        DBusMenuItemKeysList removedItems;
        for (auto& [at, properties] : updated)
            updatedItems << DBusMenuItem { current.idAt(at), std::move(properties) };
        for (auto& [at, names] : removed)
            removedItems << DBusMenuItemKeys { current.idAt(at), std::move(names) };
        Q_EMIT ItemsPropertiesUpdated(updatedItems, removedItems);
    }
    announced_ = menu_;
    Q_EMIT LayoutUpdated(revision_, DBusMenuLayout::kRootId);
}

QString DBusMenuExporter::textDirection() const
{
    return QLocale::system().textDirection() == Qt::RightToLeft ? QStringLiteral("rtl") : QStringLiteral("ltr");
}

const DBusMenuLayout& DBusMenuExporter::layout()
{
    // Made from the last layout clients may have read, so that unchanged entries keep their ids.
    if (!layout_ || layout_->model() != menu_)
        layout_ = std::make_unique<DBusMenuLayout>(menu_, layout_.get());
    return *layout_;
}

void DBusMenuExporter::sendInvalidId(int id)
{
    if (calledFromDBus())
        sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("no menu entry has id %1").arg(id));
}

uint DBusMenuExporter::GetLayout(
    int parentId, int recursionDepth, const QStringList& propertyNames, DBusMenuLayoutItem& item)
{
    const DBusMenuLayout& current = layout();
    if (!current.contains(parentId)) {
        sendInvalidId(parentId);
        return revision_;
    }
    // Filled in while the reply is written, which happens before this object can change again.
    item = DBusMenuLayoutItem { &current, parentId, recursionDepth, propertyNames };
    return revision_;
}

DBusMenuItemList DBusMenuExporter::GetGroupProperties(const QList<int>& ids, const QStringList& propertyNames)
{
    const DBusMenuLayout& current = layout();
    DBusMenuItemList items;
    if (ids.isEmpty()) {
        for (int id : current.ids())
            items << DBusMenuItem { id, current.properties(id, propertyNames) };
        return items;
    }
    for (int id : ids) {
        if (current.contains(id))
            items << DBusMenuItem { id, current.properties(id, propertyNames) };
    }
    return items;
}

QDBusVariant DBusMenuExporter::GetProperty(int id, const QString& name)
{
    const DBusMenuLayout& current = layout();
    if (!current.contains(id)) {
        sendInvalidId(id);
        return QDBusVariant(QVariant(0));
    }
    const QVariantMap properties = current.properties(id, { name });
    if (properties.isEmpty()) {
        if (calledFromDBus())
            sendErrorReply(
                QDBusError::InvalidArgs, QStringLiteral("menu entry %1 has no property %2").arg(id).arg(name));
        return QDBusVariant(QVariant(0));
    }
    return QDBusVariant(properties.first());
}

void DBusMenuExporter::opening()
{
    if (onOpening)
        QMetaObject::invokeMethod(
            this, [this] { onOpening(); }, Qt::QueuedConnection);
}

bool DBusMenuExporter::handleEvent(int id, const QString& eventId)
{
    const DBusMenuLayout& current = layout();
    if (!current.contains(id))
        return false;
    // Some hosts send only this when a menu opens, and no AboutToShow.
    if (eventId == kOpened)
        opening();
    const MenuEntry* entry = current.entry(id);
    if (eventId != kClicked || entry == nullptr)
        return true;
    // The action runs after the reply has gone, and the menu it came from stays alive through
    // it even when the action replaces the menu.
    QMetaObject::invokeMethod(
        this, [this, menu = current.model(), entry] { activate_(*entry); }, Qt::QueuedConnection);
    return true;
}

void DBusMenuExporter::Event(int id, const QString& eventId, const QDBusVariant& data, uint timestamp)
{
    (void)data;
    (void)timestamp;
    // An id from a menu that has since been replaced and no longer exists is ignored.
    handleEvent(id, eventId);
}

QList<int> DBusMenuExporter::EventGroup(const DBusMenuEventList& events)
{
    QList<int> idErrors;
    for (const DBusMenuEvent& event : events) {
        if (!handleEvent(event.id, event.eventId))
            idErrors << event.id;
    }
    if (!events.isEmpty() && idErrors.size() == events.size() && calledFromDBus())
        sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("no event names an entry of the menu"));
    return idErrors;
}

bool DBusMenuExporter::AboutToShow(int id)
{
    opening();
    const DBusMenuLayout& current = layout();
    if (!current.contains(id)) {
        sendInvalidId(id);
        return false;
    }
    return !current.childrenSent(id);
}

QList<int> DBusMenuExporter::AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors)
{
    opening();
    const DBusMenuLayout& current = layout();
    QList<int> updatesNeeded;
    for (int id : ids) {
        if (!current.contains(id))
            idErrors << id;
        else if (!current.childrenSent(id))
            updatesNeeded << id;
    }
    return updatesNeeded;
}

} // namespace orvane::os
