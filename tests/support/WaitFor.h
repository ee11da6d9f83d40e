#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <functional>

namespace testsupport {

// Runs the event loop until the condition holds; false when it did not within the time.
inline bool waitFor(const std::function<bool()>& condition, int timeoutMs = 5000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QThread::msleep(2);
    }
    return true;
}

// Runs the event loop for a while (to see that something does not happen).
inline void spin(int milliseconds = 100)
{
    waitFor([] { return false; }, milliseconds);
}

} // namespace testsupport
