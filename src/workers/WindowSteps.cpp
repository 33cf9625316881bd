#include "workers/WindowSteps.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

namespace pagewell {

void RunOnWindowThread(QObject* window, const std::function<void()>& step)
{
    if (window->thread() == QThread::currentThread()) {
        step();
        return;
    }
    QMetaObject::invokeMethod(window, step, Qt::BlockingQueuedConnection);
}

} // namespace pagewell
