#include "core/QtMainThread.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace orvane::os {

void QtMainThreadDispatcher::post(std::function<void()> work)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

} // namespace orvane::os
