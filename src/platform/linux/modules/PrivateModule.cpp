#include "modules/PrivateModule.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QStringList>

namespace orvane::os {

void* resolvePrivateModule(const char* file, const char* entry, QString& problem)
{
    // The XEmbed module is loaded before any application object exists to ask for the program's folder.
    const QString programDir = QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).path();
    const QString installedDir = QDir::cleanPath(programDir + QStringLiteral("/" ORVANE_MODULE_DIR_FROM_PROGRAM));
    const QStringList candidates {
        programDir + QLatin1Char('/') + QLatin1String(file),
        installedDir + QLatin1Char('/') + QLatin1String(file),
    };
    problem = QStringLiteral("%1 found neither beside the program nor in %2").arg(QLatin1String(file), installedDir);
    for (const QString& candidate : candidates) {
        if (!QFileInfo::exists(candidate))
            continue;
        // Destroying a QLibrary leaves its library loaded.
        QLibrary library(candidate);
        if (const QFunctionPointer function = library.resolve(entry))
            return reinterpret_cast<void*>(function);
        problem = library.errorString();
    }
    return nullptr;
}

} // namespace orvane::os
