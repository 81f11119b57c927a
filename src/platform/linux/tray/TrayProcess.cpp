#include "tray/TrayProcess.h"

#include "tray/XEmbedModule.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QStringList>

#include <cstdio>

namespace orvane::os {

namespace {

XEmbedModule* loadedModule = nullptr;

// The module beside the program (a build folder) or in its private library folder, found from
// the program's own folder (an installation, under whatever prefix).
XEmbedModule* loadXEmbedModule()
{
    // No application object exists yet to ask for the program's folder.
    const QString programDir = QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).path();
    const QString installedDir = QDir::cleanPath(programDir + QStringLiteral("/" ORVANE_MODULE_DIR_FROM_PROGRAM));
    const QStringList candidates {
        programDir + QLatin1Char('/') + QLatin1String(kXEmbedModuleFile),
        installedDir + QLatin1Char('/') + QLatin1String(kXEmbedModuleFile),
    };
    // Never unloaded: the application object and the tray icon come from it.
    static QLibrary library;
    QString problem = QStringLiteral("%1 found neither beside the program nor in %2")
                          .arg(QLatin1String(kXEmbedModuleFile), installedDir);
    for (const QString& candidate : candidates) {
        if (!QFileInfo::exists(candidate))
            continue;
        library.setFileName(candidate);
        const auto entry = reinterpret_cast<XEmbedModuleEntry>(library.resolve(kXEmbedModuleEntry));
        if (entry != nullptr)
            return entry();
        problem = library.errorString();
    }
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
