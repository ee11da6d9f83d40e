#pragma once

#include "platform/Clock.h"
#include "services/TimerViews.h"

#include <QColor>
#include <QDateTime>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;

// The countdown ring of the timer popover: a grey track, an arc over it that
// grows clockwise from the top toward the full circle as the interval runs
// out, and the time left as mm:ss in the centre. The arc follows the wall
// clock, refreshed every 0.1 s while the ring is on screen (a closed popover
// costs no wake-ups; it catches up when shown again). The label shows the
// engine's second (`showSecondsLeft`), so that it never differs from the
// status item's: two clocks read apart would disagree by a second or two.
// Off screen the label keeps the second it last showed and takes the current
// one when shown again; `labelText` is always the current one.
//
// The arc follows a small animation model: it shows a fraction of the circle
// that an animation moves linearly from a start value to 1 over a duration and
// then holds at 1; one animation at a time, a new one replaces the old. Without
// an animation the arc shows its own value (1 when made, 0 after a reset).
class ProgressIndicatorView : public QWidget, public CountdownRing
{
    Q_OBJECT

public:
    static constexpr double radius = 100;
    static constexpr double lineWidth = 5;
    static constexpr double refreshSeconds = 0.1;

    explicit ProgressIndicatorView(const QRect& frame, platform::Clock& clock = platform::Clock::system(),
                                   QWidget* parent = nullptr);
    ~ProgressIndicatorView() override;

    // CountdownRing
    void setTimeLeft(double seconds) override;
    void setTotalTime(double seconds) override;
    void pauseCountdown() override;
    void resumeCountdown() override;
    void resetCountdown() override;
    void showPrepared(double seconds) override;
    void showSecondsLeft(double seconds) override;
    void setStrokeColor(const QColor& color) override;
    void setTextColor(const QColor& color) override;
    bool isTimerPaused() const override { return m_isTimerPaused; }
    double timeLeft() const override { return m_timeLeft; }
    QString labelText() const override;
    double arcFraction() const override;

    // One refresh: the arc moved on to now; the refresh ends at the end time.
    void updateTime();

    const std::optional<QDateTime>& endTime() const { return m_endTime; }
    const QColor& strokeColor() const { return m_strokeColor; }
    const QColor& textColor() const { return m_textColor; }
    // The label as on screen (see `labelText` for the current second).
    QLabel* timeLabel() const { return m_timeLabel; }
    // Counting: refreshing now, or due to refresh once shown again.
    bool isRefreshing() const { return static_cast<bool>(m_timer) || m_refreshSuspended; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct StrokeAnimation
    {
        double from = 0;
        double to = 1;
        QDateTime begin;
        double duration = 0;
    };

    void startCountdown();
    void addTimeLabel();
    void restartTimer();
    void scheduleRefresh(bool repeats);
    void stopRefresh();
    bool hasEnded() const;
    void setLabel(const QString& text);
    void showLabelText();
    void attachAnimation(const StrokeAnimation& animation);
    double fractionAt(const QDateTime& moment) const;
    void repaintArcIfMoved();
    int arcSpan() const;

    platform::Clock& m_clock;
    double m_timeLeft = 1500;
    std::optional<QDateTime> m_endTime;
    QLabel* m_timeLabel = nullptr;
    // The time the label shows, or will show once the ring is on screen.
    QString m_labelText;
    std::unique_ptr<platform::Clock::Timer> m_timer;
    QColor m_strokeColor;
    QColor m_textColor;
    bool m_isTimerPaused = false;

    double m_strokeEnd = 1;
    std::optional<StrokeAnimation> m_animation;
    // Set while the arc is frozen: the moment whose arc it keeps showing.
    std::optional<QDateTime> m_frozenAt;
    int m_paintedSpan = -1;
    // Off screen after having been shown (its popover closed): a counting ring
    // stops refreshing until it is shown again, then catches up from the clock.
    bool m_offScreen = false;
    bool m_refreshSuspended = false;
};
