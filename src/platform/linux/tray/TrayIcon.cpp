#include "tray/TrayIcon.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

namespace orvane::os {

QString trayIconThemePath()
{
    const QString programDir = QCoreApplication::applicationDirPath();
    QStringList candidates { programDir + QStringLiteral("/../share/icons"), programDir + QStringLiteral("/icons") };
#ifdef ORVANE_SOURCE_DIR
    candidates << QStringLiteral(ORVANE_SOURCE_DIR "/packaging/icons");
#endif
    const QString icon = QStringLiteral("/hicolor/scalable/apps/%1.svg").arg(QLatin1String(kTrayIconName));
    for (const QString& candidate : candidates) {
        if (QFileInfo::exists(candidate + icon))
            return QFileInfo(candidate).canonicalFilePath();
    }
    return {};
}

} // namespace orvane::os
