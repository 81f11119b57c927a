#include "tray/TrayStatusBar.h"

#include "tray/DBusMenuExporter.h"
#include "tray/MenuActivation.h"
#include "tray/StatusNotifierItem.h"
#include "tray/StatusNotifierRegistration.h"
#include "tray/TrayIcon.h"
#include "tray/TrayProcess.h"
#include "tray/XEmbedModule.h"

#include <QDBusConnection>
#include <QDBusError>

#include <cstdio>

namespace orvane::os {

TrayStatusItem::TrayStatusItem(Application& application, XEmbedModule* fallback)
    : application_(application)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr,
            "orvanemenu: cannot reach the session bus (%s); the status item shows only in an "
            "XEmbed tray\n",
            qUtf8Printable(bus.lastError().message()));
    }
    const QString iconThemePath = trayIconThemePath();
    const auto activate = [this](const MenuEntry& entry) { performMenuEntry(entry, application_); };

    menu_ = new DBusMenuExporter(bus, QString::fromLatin1(DBusMenuExporter::kObjectPath), activate, this);
    if (!iconThemePath.isEmpty())
        menu_->setIconThemePath({ iconThemePath });
    item_ = new StatusNotifierItem(bus, menu_->path(), this);
    item_->setIcon(QString::fromLatin1(kTrayIconName), iconThemePath);

    if (fallback != nullptr) {
        fallback_ = fallback->makeTrayIcon(iconThemePath, activate);
        showFallback(true);
    }
    // From here on the tray icon shows exactly while no watcher has accepted the item.
    registration_ = new StatusNotifierRegistration(bus, this);
    connect(registration_, &StatusNotifierRegistration::registeredChanged, this,
        [this](bool registered) { showFallback(!registered); });
}

TrayStatusItem::~TrayStatusItem() = default;

void TrayStatusItem::setMenu(MenuModel menu)
{
    auto shared = std::make_shared<const MenuModel>(std::move(menu));
    if (fallback_)
        fallback_->setMenu(shared);
    menu_->setMenu(std::move(shared));
}

void TrayStatusItem::setTitle(const std::string& title)
{
    const QString text = QString::fromStdString(title);
    item_->setTitle(text);
    if (fallback_)
        fallback_->setToolTip(text);
}

void TrayStatusItem::showFallback(bool show)
{
    // A StatusNotifierItem host shows the label as well as the icon; the tray icon gives way to it.
    if (fallback_)
        fallback_->setVisible(show);
}

std::shared_ptr<StatusItem> TrayStatusBar::statusItemWithLength(double length)
{
    (void)length;
    return std::make_shared<TrayStatusItem>(application_, xembedModule());
}

} // namespace orvane::os
