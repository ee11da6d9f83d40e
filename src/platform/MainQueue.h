#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QTimer>

#include <functional>

namespace platform {

// Blocks queued on the main thread's event loop, in order of queuing.
namespace MainQueue {

inline void async(std::function<void()> block)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(block), Qt::QueuedConnection);
}

// Runs the block after the delay unless the context object is gone by then.
inline void asyncAfter(int milliseconds, const QObject* context, std::function<void()> block)
{
    QTimer::singleShot(milliseconds, context, std::move(block));
}

} // namespace MainQueue
} // namespace platform
