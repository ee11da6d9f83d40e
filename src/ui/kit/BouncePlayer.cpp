#include "ui/kit/BouncePlayer.h"

#include <QEvent>
#include <QParallelAnimationGroup>
#include <QWidget>

BouncePlayer* BouncePlayer::play(QParallelAnimationGroup* bounce)
{
    if (!bounce)
        return nullptr;
    return new BouncePlayer(bounce, qobject_cast<QWidget*>(bounce->parent()));
}

BouncePlayer::BouncePlayer(QParallelAnimationGroup* bounce, QWidget* view) : QObject(bounce), m_bounce(bounce), m_view(view)
{
    m_frames.setInterval(frameIntervalMs);
    // A coarse timer may come a few milliseconds off: each frame is rounded to its moment.
    m_frames.setTimerType(Qt::CoarseTimer);
    connect(&m_frames, &QTimer::timeout, this, &BouncePlayer::showFrame);
    // Paused, the group takes no time of the animation framework's timer; its
    // start puts the view at the bounce's first place.
    m_bounce->start();
    m_bounce->pause();
    if (m_view)
        m_view->installEventFilter(this);
    watchWindow();
    follow();
}

void BouncePlayer::watchWindow()
{
    // The view may be moved into another window (a box built before it is placed).
    QWidget* window = m_view ? m_view->window() : nullptr;
    if (window == m_window)
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    if (m_window && m_window != m_view)
        m_window->installEventFilter(this);
}

bool BouncePlayer::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
        if (watched == m_view)
            watchWindow();
        follow();
        break;
    case QEvent::WindowStateChange:
        follow();
        break;
    default:
        break;
    }
    return false;
}

void BouncePlayer::follow()
{
    const bool seen = m_view && m_view->isVisible() && m_window && !(m_window->windowState() & Qt::WindowMinimized);
    if (seen == m_frames.isActive())
        return;
    if (seen) {
        m_clock.start();
        m_frames.start();
        showFrame();
    } else {
        m_elapsedBeforeStop += m_clock.elapsed();
        m_frames.stop();
    }
}

void BouncePlayer::showFrame()
{
    const int cycle = m_bounce->duration();
    if (cycle <= 0)
        return;
    // On a frame's own moment, where the offset is a whole number of points.
    const qint64 elapsed = m_elapsedBeforeStop + m_clock.elapsed();
    m_bounce->setCurrentTime(int((elapsed + frameIntervalMs / 2) / frameIntervalMs * frameIntervalMs % cycle));
}
