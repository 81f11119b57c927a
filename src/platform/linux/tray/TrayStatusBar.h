#pragma once
// The status bar on a Linux desktop: each status item is our StatusNotifierItem with its dbusmenu,
// and, in a process on the XEmbed path, also a tray icon that shows while no watcher is there.
#include "platform/StatusItem.h"

#include <QObject>

#include <memory>

namespace orvane::os {

class DBusMenuExporter;
class StatusNotifierItem;
class StatusNotifierRegistration;
class XEmbedModule;
class XEmbedTrayIcon;

class TrayStatusItem final : public QObject, public StatusItem, public StatusItemButton {
    Q_OBJECT

public:
    // `fallback` is the widgets module when this process runs on the XEmbed path, else none.
    TrayStatusItem(Application& application, XEmbedModule* fallback);
    ~TrayStatusItem() override;

    StatusItemButton* button() override { return this; }
    void setMenu(MenuModel menu) override;
    void setTitle(const std::string& title) override;

private:
    void showFallback(bool show);

    Application& application_;
    StatusNotifierItem* item_;
    DBusMenuExporter* menu_;
    StatusNotifierRegistration* registration_;
    std::unique_ptr<XEmbedTrayIcon> fallback_;
};

class TrayStatusBar final : public StatusBar {
public:
    // `application` receives the quit entry; it must outlive the items made here.
    explicit TrayStatusBar(Application& application)
        : application_(application)
    {
    }

    // Every item is as wide as its text: StatusNotifierItem hosts size the label themselves.
    std::shared_ptr<StatusItem> statusItemWithLength(double length) override;

private:
    Application& application_;
};

} // namespace orvane::os
