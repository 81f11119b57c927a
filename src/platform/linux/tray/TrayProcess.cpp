#include "tray/TrayProcess.h"

#include "modules/PrivateModule.h"
#include "modules/XEmbedModule.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace orvane::os {

namespace {

XEmbedModule* loadedModule = nullptr;

bool isEmptyVariable(const char* name)
{
    const char* value = std::getenv(name);
    return value == nullptr || *value == '\0';
}

XEmbedModule* loadXEmbedModule()
{
    std::string problem;
    if (const auto entry
        = reinterpret_cast<XEmbedModuleEntry>(resolvePrivateModule(kXEmbedModuleFile, kXEmbedModuleEntry, problem)))
        return entry();
    std::fprintf(stderr,
        "orvanemenu: cannot load the XEmbed tray fallback (%s); the status item shows only once a "
        "StatusNotifierItem host starts\n",
        problem.c_str());
    return nullptr;
}

} // namespace

TrayPath chooseTrayPath()
{
    // Set to "sni" or "xembed": for desktops whose panel starts long after the program, and for
    // tests that want one path.
    const char* set = std::getenv("ORVANEMENU_TRAY");
    const std::string_view forced = set != nullptr ? set : "";
    if (forced == "sni")
        return TrayPath::statusNotifierItem;
    if (forced == "xembed")
        return TrayPath::xembed;
    // An XEmbed tray is an X11 window; with no display only a StatusNotifierItem host can show the item.
    if (isEmptyVariable("DISPLAY"))
        return TrayPath::statusNotifierItem;
    return statusNotifierWatcherPresent() ? TrayPath::statusNotifierItem : TrayPath::xembed;
}

std::unique_ptr<MainLoop> makeMainLoop(TrayPath path, int& argc, char** argv)
{
    if (path == TrayPath::xembed) {
        loadedModule = loadXEmbedModule();
        if (loadedModule != nullptr) {
            // XEmbed is an X11 protocol: under a Wayland session the icon needs Xwayland.
            if (isEmptyVariable("QT_QPA_PLATFORM"))
                ::setenv("QT_QPA_PLATFORM", "xcb", 1);
            return loadedModule->makeMainLoop(argc, argv);
        }
    }
    return std::make_unique<GLibMainLoop>();
}

XEmbedModule* xembedModule()
{
    return loadedModule;
}

} // namespace orvane::os
