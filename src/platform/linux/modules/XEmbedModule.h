#pragma once
// The widgets fallback for desktops with only an XEmbed system tray. It is built as a module of
// its own (orvanemenu-xembed.so) and loaded only by a process that needs it, so the usual
// StatusNotifierItem process never maps Qt Gui or Qt Widgets. This header is all the two share;
// texts cross it as UTF-8.
#include "core/MainLoop.h"
#include "platform/MenuModel.h"

#include <functional>
#include <memory>
#include <string>

namespace orvane::os {

// A QSystemTrayIcon with a QMenu built from the menu model.
class XEmbedTrayIcon {
public:
    virtual ~XEmbedTrayIcon() = default;
    virtual void setToolTip(const std::string& toolTip) = 0;
    virtual void setMenu(std::shared_ptr<const MenuModel> menu) = 0;
    virtual void setVisible(bool visible) = 0;
    // Whether an XEmbed tray is on the display now.
    virtual bool trayAvailable() const = 0;
};

class XEmbedModule {
public:
    // Carries out a chosen entry; the icon calls it on a later turn of the event loop than the click.
    using Activate = std::function<void(const MenuEntry& entry)>;

    virtual ~XEmbedModule() = default;
    // The process's main loop: a QApplication, which keeps running with no window open, and its
    // exec(). Qt's event dispatcher iterates GLib's default main context, so the program's GLib
    // sources are served as well. Also makes the process's tray icon at once, while no
    // StatusNotifierWatcher is known, because Qt settles its own tray path for good when the first
    // icon is made.
    virtual std::unique_ptr<MainLoop> makeMainLoop(int& argc, char** argv) = 0;
    // The tray icon, hidden until shown; `iconThemePath` holds hicolor/<size>/apps/orvanemenu.png.
    // `opening`, if any, is called on the turn of the event loop after its menu starts to open.
    virtual std::unique_ptr<XEmbedTrayIcon> makeTrayIcon(
        const std::string& iconThemePath, Activate activate, std::function<void()> opening)
        = 0;
};

inline constexpr const char* kXEmbedModuleFile = "orvanemenu-xembed.so";
// extern "C" XEmbedModule* orvane_xembed_module(): the module's one entry point.
inline constexpr const char* kXEmbedModuleEntry = "orvane_xembed_module";
using XEmbedModuleEntry = XEmbedModule* (*)();

} // namespace orvane::os
