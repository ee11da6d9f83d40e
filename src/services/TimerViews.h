#pragma once

#include <QColor>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// The views the focus-timer engine drives, seen from the engine: the countdown
// ring and the popover that holds it. The engine stays free of widgets; the
// widgets implement these.

// "%02d:%02d" of whole minutes and seconds (truncated), never below "00:00".
QString formatTime(double seconds);

// The countdown ring: an arc that grows toward the full circle as the interval
// runs out, with the time left as mm:ss in its centre. The arc moves with the
// wall clock; the label shows the second the engine counts.
class CountdownRing
{
public:
    virtual ~CountdownRing() = default;

    // Starts counting down from `seconds` now.
    virtual void setTimeLeft(double seconds) = 0;
    // The full length of the interval: the arc starts at the part already gone.
    virtual void setTotalTime(double seconds) = 0;
    // Freezes arc and label where they are (nothing when already frozen).
    virtual void pauseCountdown() = 0;
    // Continues from the frozen arc over the time left (only when frozen).
    virtual void resumeCountdown() = 0;
    // Stops, empties the arc and shows "00:00".
    virtual void resetCountdown() = 0;
    // After a reset: shows `seconds` as the next interval's length, frozen.
    virtual void showPrepared(double seconds) = 0;
    // The engine's count at its tick: the label shows this second, the one the
    // status item shows, and the ring counts on from it (a resume runs over it).
    virtual void showSecondsLeft(double seconds) = 0;
    virtual void setStrokeColor(const QColor& color) = 0;
    virtual void setTextColor(const QColor& color) = 0;

    virtual bool isTimerPaused() const = 0;
    virtual double timeLeft() const = 0;
    virtual QString labelText() const = 0;
    // The part of the circle the arc shows now, 0 ... 1.
    virtual double arcFraction() const = 0;
};

// What the popover's buttons ask of the engine.
struct TimerPopoverActions
{
    std::function<void()> refresh;
    std::function<void()> pause;
    std::function<void()> resume;
    std::function<void()> clear;
};

// The timer popover: the ring, a message line and the four controls.
class TimerPopoverView
{
public:
    virtual ~TimerPopoverView() = default;

    virtual CountdownRing& ring() = 0;
    virtual void setMessage(const QString& text) = 0;
    virtual QString message() const = 0;
    virtual void setPauseButtonHidden(bool hidden) = 0;
    virtual void setResumeButtonHidden(bool hidden) = 0;
    virtual bool isPauseButtonHidden() const = 0;
    virtual bool isResumeButtonHidden() const = 0;

    // Shows the popover under the status item's button at `anchor` (screen
    // coordinates), or at the top right of the main screen without one.
    virtual void show(const std::optional<QRect>& anchor) = 0;
    virtual bool isShown() const = 0;
    virtual void close() = 0;
};

// Makes a new popover with its controls bound to the actions.
using TimerPopoverFactory = std::function<std::unique_ptr<TimerPopoverView>(const TimerPopoverActions& actions)>;
