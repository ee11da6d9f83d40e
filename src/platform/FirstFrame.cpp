#include "platform/FirstFrame.h"

#include <QEvent>
#include <QWidget>
#include <QWindow>

#include <utility>

namespace platform {

void FirstFrame::whenShown(QWidget* window, std::function<void()> work, std::chrono::milliseconds fallback)
{
    if (!window) {
        work();
        return;
    }
    new FirstFrame(window, std::move(work), fallback);
}

FirstFrame::FirstFrame(QWidget* window, std::function<void()> work, std::chrono::milliseconds fallback)
    : QObject(window), m_window(window), m_work(std::move(work))
{
    window->installEventFilter(this);
    watchWindowHandle();
    m_fallback.setSingleShot(true);
    connect(&m_fallback, &QTimer::timeout, this, &FirstFrame::run);
    m_fallback.start(fallback);
}

void FirstFrame::watchWindowHandle()
{
    // The native window exists once the widget has been shown (or made native).
    if (m_handle || !m_window || !m_window->windowHandle())
        return;
    m_handle = m_window->windowHandle();
    m_handle->installEventFilter(this);
}

bool FirstFrame::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::WinIdChange:
        if (watched == m_window)
            watchWindowHandle();
        break;
    case QEvent::Expose:
        // Handled by painting and flushing the window at once; the work runs after.
        if (watched == m_handle && m_handle->isExposed())
            frameShown();
        break;
    case QEvent::Paint:
        if (watched == m_window)
            frameShown();
        break;
    default:
        break;
    }
    return false;
}

void FirstFrame::frameShown()
{
    if (m_queued)
        return;
    m_queued = true;
    if (m_window)
        m_window->removeEventFilter(this);
    if (m_handle)
        m_handle->removeEventFilter(this);
    m_fallback.stop();
    // Queued behind the handling of this event, which paints and flushes the frame.
    QTimer::singleShot(0, this, &FirstFrame::run);
}

void FirstFrame::run()
{
    if (!m_work)
        return;
    m_fallback.stop();
    const std::function<void()> work = std::exchange(m_work, {});
    deleteLater();
    work();
}

} // namespace platform
