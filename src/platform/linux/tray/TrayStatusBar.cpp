#include "tray/TrayStatusBar.h"

#include "core/VolumeControl.h"
#include "tray/DBusMenuExporter.h"
#include "tray/MenuActivation.h"
#include "tray/MenuRendering.h"
#include "tray/StatusNotifierItem.h"
#include "tray/StatusNotifierRegistration.h"
#include "tray/TrayIcon.h"
#include "tray/TrayProcess.h"
#include "tray/XEmbedModule.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QMetaObject>

#include <cstdio>

namespace orvane::os {

bool isGnomeDesktop(const QByteArray& currentDesktop)
{
    for (const QByteArray& name : currentDesktop.split(':')) {
        if (name.compare("GNOME", Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

TrayStatusItem::TrayStatusItem(Application& application, XEmbedModule* fallback, TrayServices services)
    : application_(application)
    , services_(services)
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
    // GNOME Shell's AppIndicator extension opens one level of submenus: deeper ones show an
    // arrow and nothing else, and a click there chooses their hidden first entry.
    menu_->setShallowSubmenus(isGnomeDesktop(qgetenv("XDG_CURRENT_DESKTOP")));
    menu_->onOpening = services_.menuOpening;
    item_ = new StatusNotifierItem(bus, menu_->path(), this);
    item_->setIcon(QString::fromLatin1(kTrayIconName), iconThemePath);
    item_->onSecondaryActivate = [this] {
        QMetaObject::invokeMethod(
            this, [this] { chooseCurrentStation(); }, Qt::QueuedConnection);
    };
    if (services_.volume) {
        item_->onScroll = [volume = services_.volume](
                              int delta, const QString& orientation) { volume->scroll(delta, orientation.toStdString()); };
    }

    if (fallback != nullptr) {
        fallback_ = fallback->makeTrayIcon(iconThemePath, activate, services_.menuOpening);
        showFallback(true);
    }
    // From here on the tray icon shows exactly while no watcher has accepted the item.
    registration_ = new StatusNotifierRegistration(bus, this);
    connect(registration_, &StatusNotifierRegistration::registeredChanged, this,
        [this](bool registered) { showFallback(!registered); });

    if (services_.notifications) {
        hostWait_.setSingleShot(true);
        hostWait_.setInterval(kTrayHostWait);
        connect(&hostWait_, &QTimer::timeout, this, &TrayStatusItem::reportMissingTray);
        hostWait_.start();
    }
}

TrayStatusItem::~TrayStatusItem() = default;

void TrayStatusItem::setMenu(MenuModel menu)
{
    model_ = std::make_shared<const MenuModel>(std::move(menu));
    if (fallback_)
        fallback_->setMenu(model_);
    menu_->setMenu(model_);
}

void TrayStatusItem::chooseCurrentStation()
{
    if (!model_)
        return;
    // The menu it came from stays alive while its entry acts, even if the action replaces it.
    const std::shared_ptr<const MenuModel> model = model_;
    if (const MenuEntry* entry = currentStationEntry(*model))
        performMenuEntry(*entry, application_);
}

void TrayStatusItem::reportMissingTray()
{
    if (registration_->isRegistered() || (fallback_ && fallback_->trayAvailable()))
        return;
    // A watcher that has not answered yet is a host all the same: GNOME Shell's extension
    // answers only once it has read the whole item, which on a busy machine takes seconds.
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected() && bus.interface()
        && bus.interface()->isServiceRegistered(QString::fromLatin1(StatusNotifierRegistration::kWatcherService)))
        return;
    // Told once; the item still shows as soon as a host appears, and the shortcuts and media
    // keys work meanwhile.
    const bool gnome = isGnomeDesktop(qgetenv("XDG_CURRENT_DESKTOP"));
    const std::string what = gnome
        ? "GNOME Shell shows no status icons by itself. Install gnome-shell-extension-appindicator and "
          "enable its extension to see OrvaneMenu's menu."
        : "This desktop shows no status icons. Add a system tray or status notifier area to the panel to "
          "see OrvaneMenu's menu.";
    std::fprintf(stderr, "orvanemenu: no tray shows the status item; %s\n",
        gnome ? "install gnome-shell-extension-appindicator" : "add a system tray to the panel");
    services_.notifications->post(
        "OrvaneMenu has no place in the panel", what + " The keyboard shortcuts and media keys work meanwhile.");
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
    return std::make_shared<TrayStatusItem>(application_, xembedModule(), services_);
}

} // namespace orvane::os
