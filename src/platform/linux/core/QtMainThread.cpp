#include "core/QtMainThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

namespace orvane::os {

void QtMainThreadDispatcher::post(std::function<void()> work)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

void QtMainThreadDispatcher::postAfter(std::chrono::milliseconds delay, std::function<void()> work)
{
    // A coarse timer lets the system batch wake-ups; these checks are hours apart.
    QTimer::singleShot(delay, Qt::VeryCoarseTimer, QCoreApplication::instance(), std::move(work));
}

} // namespace orvane::os
