#include "platform/WindowCloseWatch.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

namespace platform {

WindowCloseWatch::~WindowCloseWatch()
{
    cancel();
}

void WindowCloseWatch::watch(std::function<void()> then)
{
    // Every object's events pass the filter, so it is there only while armed.
    if (!m_then)
        if (auto* app = QCoreApplication::instance())
            app->installEventFilter(this);
    m_then = std::move(then);
}

void WindowCloseWatch::cancel()
{
    if (!m_then)
        return;
    m_then = nullptr;
    if (auto* app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

std::function<void()> WindowCloseWatch::take()
{
    std::function<void()> then = m_then;
    cancel();
    return then;
}

bool WindowCloseWatch::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Hide || !watched->isWidgetType() || !static_cast<QWidget*>(watched)->isWindow())
        return false;
    std::function<void()> then = take();
    // The hide event comes while the window is still going: the popup stack and
    // the modal state are settled on the next turn.
    QMetaObject::invokeMethod(this, std::move(then), Qt::QueuedConnection);
    return false;
}

} // namespace platform
