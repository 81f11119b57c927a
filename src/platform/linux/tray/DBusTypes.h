#pragma once
// Value types of the StatusNotifierItem and dbusmenu interfaces, with their D-Bus marshalling.
#include <QByteArray>
#include <QDBusArgument>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace orvane::os {

// (iiay): one ARGB32 image in network byte order.
struct DBusImage {
    int width = 0;
    int height = 0;
    QByteArray data;
};
using DBusImageList = QList<DBusImage>;

// (sa(iiay)ss): icon name, icon images, title, description.
struct DBusToolTip {
    QString iconName;
    DBusImageList image;
    QString title;
    QString description;
};

// (ia{sv}): one menu entry's properties.
struct DBusMenuItem {
    int id = 0;
    QVariantMap properties;
};
using DBusMenuItemList = QList<DBusMenuItem>;

// (ias): property names withdrawn from one entry.
struct DBusMenuItemKeys {
    int id = 0;
    QStringList properties;
};
using DBusMenuItemKeysList = QList<DBusMenuItemKeys>;

// (isvu): one event of EventGroup.
struct DBusMenuEvent {
    int id = 0;
    QString eventId;
    QDBusVariant data;
    uint timestamp = 0;
};
using DBusMenuEventList = QList<DBusMenuEvent>;

// aas: the key chords of a shortcut, each modifiers then the key.
using DBusMenuShortcut = QList<QStringList>;

class DBusMenuLayout;

// (ia{sv}av): an entry and, to the depth asked for, its children. Only written, never read
// back: it is a view over the exporter's current menu, filled in while the reply is marshalled.
struct DBusMenuLayoutItem {
    const DBusMenuLayout* layout = nullptr;
    int id = 0;
    int depth = -1;
    QStringList propertyNames;
};

// Registers every type above with Qt's meta-type and D-Bus systems; safe to call repeatedly.
void registerDBusTypes();

QDBusArgument& operator<<(QDBusArgument& argument, const DBusImage& image);
const QDBusArgument& operator>>(const QDBusArgument& argument, DBusImage& image);
QDBusArgument& operator<<(QDBusArgument& argument, const DBusToolTip& toolTip);
const QDBusArgument& operator>>(const QDBusArgument& argument, DBusToolTip& toolTip);
QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuItem& item);
const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuItem& item);
QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuItemKeys& keys);
const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuItemKeys& keys);
QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuEvent& event);
const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuEvent& event);
QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuLayoutItem& item);
const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuLayoutItem& item);

} // namespace orvane::os

Q_DECLARE_METATYPE(orvane::os::DBusImage)
Q_DECLARE_METATYPE(orvane::os::DBusToolTip)
Q_DECLARE_METATYPE(orvane::os::DBusMenuItem)
Q_DECLARE_METATYPE(orvane::os::DBusMenuItemKeys)
Q_DECLARE_METATYPE(orvane::os::DBusMenuEvent)
Q_DECLARE_METATYPE(orvane::os::DBusMenuLayoutItem)
