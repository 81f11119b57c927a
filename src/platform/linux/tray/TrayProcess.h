#pragma once
// Which way the status item reaches the screen, settled once before the application object exists.
#include <QCoreApplication>

#include <chrono>
#include <memory>

namespace orvane::os {

class XEmbedModule;

enum class TrayPath {
    // Our own StatusNotifierItem: a QCoreApplication that loads no GUI toolkit.
    statusNotifierItem,
    // A QApplication with an XEmbed tray icon, for desktops with no StatusNotifierItem host.
    // The StatusNotifierItem still registers whenever a watcher appears, and then takes over.
    xembed,
};

// How long start-up waits for a StatusNotifierWatcher (a panel starting beside the program)
// before it settles for an XEmbed tray.
inline constexpr std::chrono::milliseconds kWatcherWait { 3000 };

// The StatusNotifierItem path when a watcher is on the session bus or appears within `wait`, or
// when there is no X display to put a tray icon on; the XEmbed path otherwise. ORVANEMENU_TRAY
// set to "sni" or "xembed" chooses without waiting.
TrayPath chooseTrayPath(std::chrono::milliseconds wait = kWatcherWait);

// True when org.kde.StatusNotifierWatcher owns a name on the session bus now or within `wait`.
// Uses libdbus directly, since Qt D-Bus must not run before the application object exists.
bool statusNotifierWatcherAppears(std::chrono::milliseconds wait);

// The application object for `path`. For the XEmbed path it loads the widgets module; when that
// cannot be loaded it says so on standard error and returns a QCoreApplication.
std::unique_ptr<QCoreApplication> makeApplication(TrayPath path, int& argc, char** argv);

// The widgets module when this process runs on the XEmbed path; none otherwise.
XEmbedModule* xembedModule();

} // namespace orvane::os
