#pragma once
// The status bar on a Linux desktop: each status item is our StatusNotifierItem with its dbusmenu,
// and, in a process on the XEmbed path, also a tray icon that shows while no watcher is there.
#include "platform/Notifications.h"
#include "platform/StatusItem.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

#include <memory>

namespace orvane::os {

class DBusMenuExporter;
class StatusNotifierItem;
class StatusNotifierRegistration;
class VolumeControl;
class XEmbedModule;
class XEmbedTrayIcon;

// Whether XDG_CURRENT_DESKTOP (a colon-separated list) names GNOME.
bool isGnomeDesktop(const QByteArray& currentDesktop);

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

class TrayStatusItem final : public QObject, public StatusItem, public StatusItemButton {
    Q_OBJECT

public:
    // `fallback` is the widgets module when this process runs on the XEmbed path, else none.
    TrayStatusItem(Application& application, XEmbedModule* fallback, TrayServices services = {});
    ~TrayStatusItem() override;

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
    QTimer hostWait_;
    StatusNotifierItem* item_;
    DBusMenuExporter* menu_;
    StatusNotifierRegistration* registration_;
    std::unique_ptr<XEmbedTrayIcon> fallback_;
};

class TrayStatusBar final : public StatusBar {
public:
    // `application` receives the quit entry; it must outlive the items made here.
    TrayStatusBar(Application& application, TrayServices services = {})
        : application_(application)
        , services_(services)
    {
    }

    // Every item is as wide as its text: StatusNotifierItem hosts size the label themselves.
    std::shared_ptr<StatusItem> statusItemWithLength(double length) override;

private:
    Application& application_;
    TrayServices services_;
};

} // namespace orvane::os
