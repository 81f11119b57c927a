#include "tray/StatusNotifierItem.h"

#include <cstdio>

namespace orvane::os {

StatusNotifierItem::StatusNotifierItem(QDBusConnection connection, const QString& menuPath, QObject* parent)
    : QObject(parent)
    , connection_(std::move(connection))
    , menuPath_(menuPath)
{
    registerDBusTypes();
    if (!connection_.isConnected())
        return;
    registered_ = connection_.registerObject(QString::fromLatin1(kObjectPath), this,
        QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals | QDBusConnection::ExportAllProperties);
    if (!registered_) {
        std::fprintf(stderr,
            "orvanemenu: cannot publish the status item on the session bus; "
            "StatusNotifierItem hosts will not show it\n");
    }
}

StatusNotifierItem::~StatusNotifierItem()
{
    if (registered_)
        connection_.unregisterObject(QString::fromLatin1(kObjectPath));
}

void StatusNotifierItem::setTitle(const QString& title)
{
    if (title == title_)
        return;
    title_ = title;
    Q_EMIT NewTitle();
    Q_EMIT NewToolTip();
    Q_EMIT XAyatanaNewLabel(title_, labelGuide());
}

void StatusNotifierItem::setIcon(const QString& iconName, const QString& iconThemePath)
{
    if (iconName == iconName_ && iconThemePath == iconThemePath_)
        return;
    iconName_ = iconName;
    iconThemePath_ = iconThemePath;
    Q_EMIT NewIcon();
    // The tool tip names the icon too.
    Q_EMIT NewToolTip();
}

void StatusNotifierItem::ContextMenu(int, int)
{
}
void StatusNotifierItem::Activate(int, int)
{
}
void StatusNotifierItem::SecondaryActivate(int, int)
{
    if (onSecondaryActivate)
        onSecondaryActivate();
}
void StatusNotifierItem::Scroll(int delta, const QString& orientation)
{
    if (onScroll)
        onScroll(delta, orientation);
}
void StatusNotifierItem::ProvideXdgActivationToken(const QString&)
{
}

} // namespace orvane::os
