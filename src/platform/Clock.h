#pragma once

#include <QDateTime>

#include <chrono>
#include <functional>
#include <memory>

namespace platform {

// The wall clock and the main loop's timers, behind one small interface so
// that timing logic can be driven by a hand-moved clock in tests.
class Clock
{
public:
    // A scheduled timer; destroying the handle stops it for good.
    class Timer
    {
    public:
        virtual ~Timer() = default;
    };

    virtual ~Clock() = default;

    // The system's clock over the Qt event loop.
    static Clock& system();

    virtual QDateTime now() const = 0;
    // Calls the action on the main loop after the interval, once or repeatedly.
    // A repeating timer keeps its period from the moment it was scheduled.
    [[nodiscard]] virtual std::unique_ptr<Timer> schedule(std::chrono::milliseconds interval, bool repeats,
                                                          std::function<void()> action) = 0;
};

// Seconds from one instant to another (negative when `to` lies before `from`).
inline double secondsBetween(const QDateTime& from, const QDateTime& to)
{
    return double(from.msecsTo(to)) / 1000.0;
}

} // namespace platform
