/*
 * Forwards termination to Qt, which ignores it while no event loop runs.
 */
#include "core/QtApplication.h"

#include <QCoreApplication>

namespace orvane::os {

void QtApplication::terminate()
{
    QCoreApplication::quit();
}

} // namespace orvane::os
