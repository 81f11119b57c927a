#pragma once
// Which way the status item reaches the screen, settled once before the main loop exists.
#include "core/MainLoop.h"

#include <memory>

namespace orvane::os {

class XEmbedModule;

enum class TrayPath {
    // Our own StatusNotifierItem, in a process that loads no GUI toolkit.
    statusNotifierItem,
    // Also an XEmbed tray icon, for desktops with no StatusNotifierItem host: the widgets module
    // is loaded, and its QApplication runs the main loop.
    // The StatusNotifierItem still registers whenever a watcher appears, and then takes over.
    xembed,
};

// The StatusNotifierItem path when a watcher is on the session bus now, or when there is no X
// display to put a tray icon on; the XEmbed path otherwise, at once: a panel that starts later
// still gets the StatusNotifierItem, which then takes over. ORVANEMENU_TRAY set to "sni" or
// "xembed" chooses.
TrayPath chooseTrayPath();

// True when org.kde.StatusNotifierWatcher owns a name on the session bus. Asked on the process's
// session-bus connection, before the main loop runs.
bool statusNotifierWatcherPresent();

// The main loop for `path`. For the XEmbed path it loads the widgets module; when that cannot be
// loaded it says so on standard error and returns the loop of the StatusNotifierItem path.
std::unique_ptr<MainLoop> makeMainLoop(TrayPath path, int& argc, char** argv);

// The widgets module when this process runs on the XEmbed path; none otherwise.
XEmbedModule* xembedModule();

} // namespace orvane::os
