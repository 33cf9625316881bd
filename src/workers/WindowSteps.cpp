#include "workers/WindowSteps.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <utility>

namespace pagewell {

void RunOnWindowThread(QObject* window, const std::function<void()>& step)
{
    if (window->thread() == QThread::currentThread()) {
        step();
        return;
    }
    QMetaObject::invokeMethod(window, step, Qt::BlockingQueuedConnection);
}

void PostToWindowThread(QObject* window, std::function<void()> step)
{
    // On the window's own thread a posted step would run after steps run later in place.
    if (window->thread() == QThread::currentThread()) {
        step();
        return;
    }
    QMetaObject::invokeMethod(window, std::move(step), Qt::QueuedConnection);
}

} // namespace pagewell
