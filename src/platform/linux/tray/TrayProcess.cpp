#include "tray/TrayProcess.h"

#include "modules/PrivateModule.h"
#include "tray/XEmbedModule.h"

#include <cstdio>

namespace orvane::os {

namespace {

XEmbedModule* loadedModule = nullptr;

XEmbedModule* loadXEmbedModule()
{
    QString problem;
    if (const auto entry
        = reinterpret_cast<XEmbedModuleEntry>(resolvePrivateModule(kXEmbedModuleFile, kXEmbedModuleEntry, problem)))
        return entry();
    std::fprintf(stderr,
        "orvanemenu: cannot load the XEmbed tray fallback (%s); the status item shows only once a "
        "StatusNotifierItem host starts\n",
        qUtf8Printable(problem));
    return nullptr;
}

} // namespace

TrayPath chooseTrayPath()
{
    // Set to "sni" or "xembed": for desktops whose panel starts long after the program, and for
    // tests that want one path.
    const QByteArray forced = qgetenv("ORVANEMENU_TRAY");
    if (forced == "sni")
        return TrayPath::statusNotifierItem;
    if (forced == "xembed")
        return TrayPath::xembed;
    // An XEmbed tray is an X11 window; with no display only a StatusNotifierItem host can show the item.
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return TrayPath::statusNotifierItem;
    return statusNotifierWatcherPresent() ? TrayPath::statusNotifierItem : TrayPath::xembed;
}

std::unique_ptr<QCoreApplication> makeApplication(TrayPath path, int& argc, char** argv)
{
    if (path == TrayPath::xembed) {
        loadedModule = loadXEmbedModule();
        if (loadedModule != nullptr) {
            // XEmbed is an X11 protocol: under a Wayland session the icon needs Xwayland.
            if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
                qputenv("QT_QPA_PLATFORM", "xcb");
            return loadedModule->makeApplication(argc, argv);
        }
    }
    return std::make_unique<QCoreApplication>(argc, argv);
}

XEmbedModule* xembedModule()
{
    return loadedModule;
}

} // namespace orvane::os
