#pragma once

#include <QObject>

#include <functional>

namespace platform {

// Tells, once, that a window of the application has gone: a popup, a menu, a
// dialog or any other top-level window hidden or closed. Closing a popup gives
// the window under it no activation change, so this is how work that had to
// wait for a popup learns that it may go on. The callback runs on a later turn
// of the event loop, once the application has let go of the window (it is no
// longer the active popup).
class WindowCloseWatch : public QObject
{
    Q_OBJECT
public:
    explicit WindowCloseWatch(QObject* parent = nullptr) : QObject(parent) {}
    ~WindowCloseWatch() override;

    // Calls `then` after the next window that goes; a watch already armed is replaced.
    void watch(std::function<void()> then);
    void cancel();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The callback, with the watch disarmed.
    std::function<void()> take();

    std::function<void()> m_then;
};

} // namespace platform
