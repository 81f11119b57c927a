#include "core/QtCoreMainLoop.h"

namespace orvane::os {

QtCoreMainLoop::QtCoreMainLoop(int& argc, char** argv)
    : application_(argc, argv)
{
    QCoreApplication::setApplicationName(QStringLiteral("orvanemenu"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ORVANE_VERSION));
}

int QtCoreMainLoop::run()
{
    // Qt's quit() does nothing while no event loop runs.
    return terminated_ ? 0 : QCoreApplication::exec();
}

void QtCoreMainLoop::terminate()
{
    terminated_ = true;
    QCoreApplication::quit();
}

} // namespace orvane::os
