#include "tray/TrayStatusBar.h"

#include "core/SessionBus.h"
#include "core/VolumeControl.h"
#include "modules/XEmbedModule.h"
#include "tray/DBusMenuExporter.h"
#include "tray/MenuActivation.h"
#include "tray/MenuRendering.h"
#include "tray/StatusNotifierItem.h"
#include "tray/StatusNotifierRegistration.h"
#include "tray/TrayIcon.h"
#include "tray/TrayProcess.h"

#include <glib.h>

#include <cstdio>
#include <string>

namespace orvane::os {

namespace {

std::string_view currentDesktop()
{
    const char* desktop = g_getenv("XDG_CURRENT_DESKTOP");
    return desktop ? desktop : "";
}

} // namespace

bool isGnomeDesktop(std::string_view currentDesktop)
{
    while (true) {
        const std::size_t end = currentDesktop.find(':');
        const std::string_view name = currentDesktop.substr(0, end);
        if (name.size() == 5 && g_ascii_strncasecmp(name.data(), "GNOME", 5) == 0)
            return true;
        if (end == std::string_view::npos)
            return false;
        currentDesktop.remove_prefix(end + 1);
    }
}

TrayStatusItem::TrayStatusItem(Application& application, XEmbedModule* fallback, TrayServices services)
    : application_(application)
    , services_(services)
{
    std::string problem;
    const GObjectRef<GDBusConnection> bus = sessionBus(&problem);
    if (!bus) {
        std::fprintf(stderr,
            "orvanemenu: cannot reach the session bus (%s); the status item shows only in an "
            "XEmbed tray\n",
            problem.c_str());
    }
    const std::string iconThemePath = trayIconThemePath();
    const auto activate = [this](const MenuEntry& entry) { performMenuEntry(entry, application_); };

    menu_ = std::make_unique<DBusMenuExporter>(bus.get(), DBusMenuExporter::kObjectPath, activate);
    if (!iconThemePath.empty())
        menu_->setIconThemePath({ iconThemePath });
    // GNOME Shell's AppIndicator extension opens one level of submenus: deeper ones show an
    // arrow and nothing else, and a click there chooses their hidden first entry.
    menu_->setShallowSubmenus(isGnomeDesktop(currentDesktop()));
    menu_->onOpening = services_.menuOpening;
    item_ = std::make_unique<StatusNotifierItem>(bus.get(), menu_->path());
    item_->setIcon(kTrayIconName, iconThemePath);
    item_->onSecondaryActivate = [this] { nextTurn_.post([this] { chooseCurrentStation(); }); };
    if (services_.volume) {
        item_->onScroll = [volume = services_.volume](int delta, const std::string& orientation) {
            volume->scroll(delta, orientation);
        };
    }

    if (fallback != nullptr) {
        fallback_ = fallback->makeTrayIcon(iconThemePath, activate, services_.menuOpening);
        showFallback(true);
    }
    // From here on the tray icon shows exactly while no watcher has accepted the item.
    registration_ = std::make_unique<StatusNotifierRegistration>(
        bus.get(), [this](bool registered) { showFallback(!registered); });

    if (services_.notifications) {
        hostWait_.reset(g_timeout_add(
            static_cast<guint>(kTrayHostWait.count()),
            [](gpointer self) {
                static_cast<TrayStatusItem*>(self)->hostWait_.forget();
                static_cast<TrayStatusItem*>(self)->reportMissingTray();
                return G_SOURCE_REMOVE;
            },
            this));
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
    if (registration_->watcherPresent())
        return;
    // Told once; the item still shows as soon as a host appears, and the shortcuts and media
    // keys work meanwhile.
    const bool gnome = isGnomeDesktop(currentDesktop());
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
    item_->setTitle(title);
    if (fallback_)
        fallback_->setToolTip(title);
}

void TrayStatusItem::showFallback(bool show)
{
    // A StatusNotifierItem host shows the label as well as the icon; the tray icon gives way to it.
    if (fallback_)
        fallback_->setVisible(show);
}

std::shared_ptr<StatusItem> TrayStatusBar::makeStatusItem()
{
    return std::make_shared<TrayStatusItem>(application_, xembedModule(), services_);
}

} // namespace orvane::os
