#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <functional>

class QWidget;
class QWindow;

namespace platform {

// Work that waits until a window's first frame is on screen: it runs from the
// event loop right after the window's first expose or paint has been handled
// (painted and flushed), once. What a start-up would otherwise do beside the
// first frame (asking the desktop's services, registering with the desktop)
// then no longer delays it. A window that is never exposed or painted still
// gets the work, after `fallback`. Nothing runs once the window is gone.
class FirstFrame : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds defaultFallback{3000};

    // Owned by the window; ends itself once the work has run.
    static void whenShown(QWidget* window, std::function<void()> work,
                         std::chrono::milliseconds fallback = defaultFallback);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    FirstFrame(QWidget* window, std::function<void()> work, std::chrono::milliseconds fallback);
    void watchWindowHandle();
    void frameShown();
    void run();

    QPointer<QWidget> m_window;
    QPointer<QWindow> m_handle;
    std::function<void()> m_work;
    QTimer m_fallback;
    bool m_queued = false;
};

} // namespace platform
