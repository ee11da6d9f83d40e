#include "platform/Clock.h"

#include <QPointer>
#include <QTimer>

namespace platform {

namespace {

class QtTimer final : public Clock::Timer
{
public:
    QtTimer(std::chrono::milliseconds interval, bool repeats, std::function<void()> action)
        : m_timer(new QTimer)
    {
        m_timer->setSingleShot(!repeats);
        m_timer->setInterval(interval);
        // Coarse timers let the system batch wake-ups; a few milliseconds of
        // drift do not matter to a one-second countdown.
        m_timer->setTimerType(interval.count() >= 1000 ? Qt::CoarseTimer : Qt::PreciseTimer);
        QObject::connect(m_timer, &QTimer::timeout, m_timer, std::move(action));
        m_timer->start();
    }

    ~QtTimer() override
    {
        if (!m_timer)
            return;
        m_timer->stop();
        // The handle may be dropped from within the timer's own timeout.
        m_timer->deleteLater();
    }

private:
    QPointer<QTimer> m_timer;
};

class SystemClock final : public Clock
{
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }

    std::unique_ptr<Timer> schedule(std::chrono::milliseconds interval, bool repeats,
                                    std::function<void()> action) override
    {
        return std::make_unique<QtTimer>(interval, repeats, std::move(action));
    }
};

} // namespace

Clock& Clock::system()
{
    static SystemClock clock;
    return clock;
}

} // namespace platform
