#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

// Runs the event loop until the condition holds or the time is up; the condition's last answer.
template <class F>
bool waitUntil(F&& condition, int timeoutMs = 1000)
{
    QElapsedTimer t;
    t.start();
    while (!condition() && t.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::usleep(300); // not a busy loop while nothing is due
    }
    return condition();
}
