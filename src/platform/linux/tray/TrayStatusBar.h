#pragma once
// The status bar on a Linux desktop: each status item is our StatusNotifierItem with its dbusmenu,
// and, in a process on the XEmbed path, also a tray icon that shows while no watcher is there.
#include "core/GLibRef.h"
#include "platform/Notifications.h"
#include "platform/StatusItem.h"
#include "tray/NextTurn.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string_view>

namespace orvane::os {

class DBusMenuExporter;
class StatusNotifierItem;
class StatusNotifierRegistration;
class VolumeControl;
class XEmbedModule;
class XEmbedTrayIcon;

// Whether XDG_CURRENT_DESKTOP (a colon-separated list) names GNOME.
bool isGnomeDesktop(std::string_view currentDesktop);

// What the status item reaches besides the application; each may be none (then scrolling does
// nothing, a missing tray goes unreported, and opening the menu does nothing more).
struct TrayServices {
    VolumeControl* volume = nullptr;
    NotificationCenter* notifications = nullptr;
    // Called on the turn of the event loop after the menu starts to open.
    std::function<void()> menuOpening;
};

// How long after start-up a desktop may take to show a tray before the user is told it has none.
inline constexpr std::chrono::milliseconds kTrayHostWait { 5000 };

class TrayStatusItem final : public StatusItem, public StatusItemButton {
public:
    // `fallback` is the widgets module when this process runs on the XEmbed path, else none.
    TrayStatusItem(Application& application, XEmbedModule* fallback, TrayServices services = {});
    ~TrayStatusItem() override;
    TrayStatusItem(const TrayStatusItem&) = delete;
    TrayStatusItem& operator=(const TrayStatusItem&) = delete;

    StatusItemButton* button() override { return this; }
    void setMenu(MenuModel menu) override;
    void setTitle(const std::string& title) override;

private:
    void showFallback(bool show);
    // A middle click: the current station chosen again from the menu.
    void chooseCurrentStation();
    void reportMissingTray();

    Application& application_;
    TrayServices services_;
    std::shared_ptr<const MenuModel> model_;
    std::unique_ptr<DBusMenuExporter> menu_;
    std::unique_ptr<StatusNotifierItem> item_;
    std::unique_ptr<XEmbedTrayIcon> fallback_;
    std::unique_ptr<StatusNotifierRegistration> registration_;
    GSourceId hostWait_;
    NextTurn nextTurn_;
};

class TrayStatusBar final : public StatusBar {
public:
    // `application` receives the quit entry; it must outlive the items made here.
    TrayStatusBar(Application& application, TrayServices services = {})
        : application_(application)
        , services_(services)
    {
    }

    std::shared_ptr<StatusItem> makeStatusItem() override;

private:
    Application& application_;
    TrayServices services_;
};

} // namespace orvane::os
