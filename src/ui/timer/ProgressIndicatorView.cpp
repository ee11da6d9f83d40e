/*
 * Computes the arc from the clock whenever it is needed instead of adding up ticks, so late or
 * skipped refreshes cause no drift. Setters replace the animation, the timer asks for a repaint
 * once the arc has moved far enough, and painting records the span it drew for the next
 * comparison. Hiding drops a running timer and showing restarts it if the end is still ahead. The
 * label takes its seconds from the caller, apart from the arc. Call setTimeLeft before
 * setTotalTime, which relies on the stored time left.
 */
#include "ui/timer/ProgressIndicatorView.h"

#include "platform/Console.h"
#include "platform/Fonts.h"
#include "services/Theme.h"

#include <QLabel>
#include <QPainter>

#include <cmath>

using namespace std::chrono_literals;

namespace {
// Arc changes smaller than this (in 1/16 degree) are not worth a repaint: half
// a degree is about one pixel of the ring's circumference.
constexpr int kRepaintStep = 8;
} // namespace

ProgressIndicatorView::ProgressIndicatorView(const QRect& frame, platform::Clock& clock, QWidget* parent)
    : QWidget(parent), m_clock(clock), m_strokeColor(Theme::workIntervalColor()),
      m_textColor(Theme::workIntervalColor())
{
    setGeometry(frame);
    setAttribute(Qt::WA_TranslucentBackground);
    startCountdown();
}

ProgressIndicatorView::~ProgressIndicatorView() = default;

void ProgressIndicatorView::startCountdown()
{
    addTimeLabel();
    m_endTime = m_clock.now().addMSecs(qint64(m_timeLeft * 1000));
    // A single refresh: repeated ones start with setTimeLeft or resumeCountdown.
    scheduleRefresh(false);
}

void ProgressIndicatorView::addTimeLabel()
{
    m_labelText = formatTime(m_timeLeft);
    m_timeLabel = new QLabel(m_labelText, this);
    std::optional<QFont> font = platform::Fonts::named("SegoeUI", 36);
    if (!font) {
        font = platform::Fonts::system(36);
        platform::Console::print("Failed to load SegoeUI. A fallback font is used instead.");
    }
    m_timeLabel->setFont(*font);
    QPalette palette = m_timeLabel->palette();
    palette.setColor(QPalette::WindowText, m_textColor);
    m_timeLabel->setPalette(palette);
    m_timeLabel->setAlignment(Qt::AlignCenter);
    const QSize size = m_timeLabel->sizeHint();
    // QRectF gives the true middle, 125 for a 250 pixel ring, where QRect::center() would give
    // 124.
    const QPointF centre = QRectF(rect()).center();
    m_timeLabel->setGeometry(QRect(QPoint(int(std::round(centre.x() - size.width() / 2.0)),
                                          int(std::round(centre.y() - size.height() / 2.0))),
                                   size));
}

void ProgressIndicatorView::setLabel(const QString& text)
{
    m_labelText = text;
    // A ring off screen (its popover closed) takes the engine's second every
    // tick: the text is laid out only once it shows again.
    if (isVisible())
        showLabelText();
}

void ProgressIndicatorView::showLabelText()
{
    if (m_timeLabel->text() == m_labelText)
        return;
    m_timeLabel->setText(m_labelText);
    // The frame is fitted once; a longer text ("100:00") widens it about the
    // same centre instead of being cut off.
    const int needed = m_timeLabel->sizeHint().width();
    if (needed > m_timeLabel->width()) {
        QRect r = m_timeLabel->geometry();
        const int grow = needed - r.width();
        // An odd growth puts the spare pixel on the right: for 5, the left edge moves out by 2 and
        // the right by 3.
        r.adjust(-grow / 2, 0, grow - grow / 2, 0);
        m_timeLabel->setGeometry(r);
    }
}

QString ProgressIndicatorView::labelText() const
{
    return m_labelText;
}

void ProgressIndicatorView::scheduleRefresh(bool repeats)
{
    if (m_offScreen) {
        m_timer.reset();
        m_refreshSuspended = true;
        return;
    }
    m_refreshSuspended = false;
    m_timer = m_clock.schedule(100ms, repeats, [this] { updateTime(); });
}

void ProgressIndicatorView::stopRefresh()
{
    m_timer.reset();
    // Clearing this too keeps showEvent from restarting a ring that was paused or reset while off
    // screen.
    m_refreshSuspended = false;
}

void ProgressIndicatorView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_offScreen = true;
    // Only a ring with a timer is marked suspended, so a paused one stays still when shown again.
    if (m_timer) {
        m_timer.reset();
        m_refreshSuspended = true;
    }
}

void ProgressIndicatorView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_offScreen = false;
    showLabelText();
    if (m_refreshSuspended) {
        if (hasEnded())
            stopRefresh();
        else
            scheduleRefresh(true);
        update();
    }
}

bool ProgressIndicatorView::hasEnded() const
{
    // No end time, as after a reset, counts as ended.
    return !m_endTime || m_clock.now() >= *m_endTime;
}

void ProgressIndicatorView::updateTime()
{
    // After a stall or a sleep the end may lie behind us: the arc shows full.
    if (hasEnded()) {
        stopRefresh();
        update();
        return;
    }
    repaintArcIfMoved();
}

void ProgressIndicatorView::setTimeLeft(double seconds)
{
    m_timeLeft = seconds;
    // One reading serves the end time, the starting fraction and the animation's begin, so the
    // three agree.
    const QDateTime now = m_clock.now();
    m_endTime = now.addMSecs(qint64(seconds * 1000));
    // Starts from the fraction now shown, so the arc doesn't jump: from 0.4 with 600 s left, it
    // reaches 0.7 after 300 s.
    attachAnimation(StrokeAnimation{fractionAt(now), 1, now, m_timeLeft});
    restartTimer();
}

// Places the arc by the share of the interval already used: a total of 1500 with 600 left starts
// at (1500 - 600) / 1500 = 0.6. A total that is zero, negative or not above the time left starts
// at 0. The end time and timer stay as they are.
void ProgressIndicatorView::setTotalTime(double seconds)
{
    double from = 0;
    if (seconds > 0 && seconds != m_timeLeft)
        from = std::clamp((seconds - m_timeLeft) / seconds, 0.0, 1.0);
    attachAnimation(StrokeAnimation{from, 1, m_clock.now(), m_timeLeft});
}

void ProgressIndicatorView::restartTimer()
{
    setLabel(formatTime(m_timeLeft));
    stopRefresh();
    scheduleRefresh(true);
}

void ProgressIndicatorView::pauseCountdown()
{
    // A second pause must not move the frozen moment forward, or the arc would jump.
    if (m_isTimerPaused)
        return;
    m_frozenAt = m_clock.now();
    stopRefresh();
    m_isTimerPaused = true;
}

void ProgressIndicatorView::resumeCountdown()
{
    if (!m_isTimerPaused)
        return;
    const QDateTime now = m_clock.now();
    // Read while m_frozenAt is still set; after the reset, the time spent paused would count as
    // elapsed. Paused at 0.4 with 900 s left, the arc resumes at 0.4 however long the pause was,
    // and is full 900 s later.
    const double shown = fractionAt(now);
    m_frozenAt.reset();
    attachAnimation(StrokeAnimation{shown, 1, now, m_timeLeft});
    m_endTime = now.addMSecs(qint64(m_timeLeft * 1000));
    scheduleRefresh(true);
    m_isTimerPaused = false;
}

void ProgressIndicatorView::resetCountdown()
{
    stopRefresh();
    m_isTimerPaused = false;
    m_timeLeft = 0;
    m_endTime.reset();
    m_animation.reset();
    m_frozenAt.reset();
    // With no animation left, fractionAt returns this, so the arc is empty and a following
    // setTimeLeft grows it from 0.
    m_strokeEnd = 0;
    setLabel(formatTime(0));
    update();
}

// Shows a time without starting the arc or the timer. Being marked paused, the ring can then be
// started by resumeCountdown, which runs for these seconds.
void ProgressIndicatorView::showPrepared(double seconds)
{
    m_timeLeft = seconds;
    setLabel(formatTime(seconds));
    m_isTimerPaused = true;
}

void ProgressIndicatorView::showSecondsLeft(double seconds)
{
    // Kept current because resumeCountdown takes its duration and end time from it; a stale value
    // would make the resumed arc run too long.
    m_timeLeft = seconds;
    setLabel(formatTime(seconds));
}

void ProgressIndicatorView::setStrokeColor(const QColor& color)
{
    m_strokeColor = color;
    update();
}

void ProgressIndicatorView::setTextColor(const QColor& color)
{
    m_textColor = color;
    QPalette palette = m_timeLabel->palette();
    palette.setColor(QPalette::WindowText, color);
    m_timeLabel->setPalette(palette);
}

void ProgressIndicatorView::attachAnimation(const StrokeAnimation& animation)
{
    m_animation = animation;
    update();
}

double ProgressIndicatorView::fractionAt(const QDateTime& moment) const
{
    if (!m_animation)
        return m_strokeEnd;
    const QDateTime at = m_frozenAt.value_or(moment);
    const StrokeAnimation& a = *m_animation;
    const double elapsed = platform::secondsBetween(a.begin, at);
    // A duration of zero or less counts as complete, which avoids dividing by zero. The clamp
    // holds the arc at its start if the clock is set back before begin, and at its end once the
    // duration has passed.
    const double progress = a.duration > 0 ? std::clamp(elapsed / a.duration, 0.0, 1.0) : 1.0;
    return a.from + (a.to - a.from) * progress;
}

double ProgressIndicatorView::arcFraction() const
{
    return fractionAt(m_clock.now());
}

int ProgressIndicatorView::arcSpan() const
{
    // Sixteenths of a degree, the unit drawArc takes: a full circle is 5760, a quarter 1440.
    return int(std::lround(arcFraction() * 360 * 16));
}

void ProgressIndicatorView::repaintArcIfMoved()
{
    // Compared with the last painted span, not the last tick, so small steps add up. Over 1500 s
    // the arc moves 3.84 units a second, which gives a repaint about every 2 s rather than every
    // 0.1 s.
    if (std::abs(arcSpan() - m_paintedSpan) >= kRepaintStep)
        update();
}

void ProgressIndicatorView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    // The pen is centred on this circle, so the ring reaches 102.5 pixels from the centre.
    const QRectF circle(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);

    // The track, then the arc over it: from the top (90 degrees), clockwise.
    QPen track(Theme::ringTrackColor(), lineWidth);
    track.setCapStyle(Qt::FlatCap);
    painter.setPen(track);
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(circle);

    m_paintedSpan = arcSpan();
    if (m_paintedSpan > 0) {
        QPen arc(m_strokeColor, lineWidth);
        arc.setCapStyle(Qt::FlatCap);
        painter.setPen(arc);
        // A full arc is drawn as a closed ellipse, leaving no joint at the top where two flat ends
        // would meet.
        if (m_paintedSpan >= 360 * 16)
            painter.drawEllipse(circle);
        else
            painter.drawArc(circle, 90 * 16, -m_paintedSpan);
    }
}
