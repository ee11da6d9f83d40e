#pragma once

#include "platform/Clock.h"

#include <QDateTime>
#include <QTimeZone>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

// A clock that moves only when the test moves it; its timers fire, in order of
// their due time, while it is moved forward.
class ManualClock final : public platform::Clock
{
public:
    explicit ManualClock(QDateTime start = QDateTime(QDate(2025, 3, 3), QTime(9, 0), Qt::UTC))
        : m_now(std::move(start))
    {
    }

    QDateTime now() const override { return m_now; }

    std::unique_ptr<Timer> schedule(std::chrono::milliseconds interval, bool repeats,
                                    std::function<void()> action) override
    {
        auto entry = std::make_shared<Entry>();
        entry->due = m_now.toMSecsSinceEpoch() + interval.count();
        entry->interval = interval.count();
        entry->repeats = repeats;
        entry->action = std::move(action);
        entry->sequence = m_sequence++;
        m_entries.push_back(entry);
        return std::make_unique<Handle>(entry);
    }

    // Moves the clock forward, firing every timer that falls due on the way.
    void advance(double seconds) { advanceMs(qint64(seconds * 1000 + (seconds >= 0 ? 0.5 : -0.5))); }

    void advanceMs(qint64 ms)
    {
        const qint64 target = m_now.toMSecsSinceEpoch() + ms;
        for (;;) {
            std::shared_ptr<Entry> next;
            for (const auto& e : m_entries) {
                if (!e->alive || e->due > target)
                    continue;
                if (!next || e->due < next->due || (e->due == next->due && e->sequence < next->sequence))
                    next = e;
            }
            if (!next)
                break;
            // After a jump a timer fires late, once, and keeps its period from then on.
            const qint64 firedAt = std::max(next->due, m_now.toMSecsSinceEpoch());
            m_now = QDateTime::fromMSecsSinceEpoch(firedAt, Qt::UTC);
            if (next->repeats) {
                next->due = firedAt + std::max<qint64>(1, next->interval);
                next->sequence = m_sequence++;
            } else {
                next->alive = false;
            }
            auto action = next->action;
            action();
        }
        m_now = QDateTime::fromMSecsSinceEpoch(std::max(target, m_now.toMSecsSinceEpoch()), Qt::UTC);
        std::erase_if(m_entries, [](const auto& e) { return !e->alive; });
    }

    // Moves the clock without firing anything (a sleep, a stalled main loop).
    void jump(double seconds) { m_now = m_now.addMSecs(qint64(seconds * 1000)); }

    // Timers still scheduled, optionally only those of one period.
    int activeTimers(std::optional<std::chrono::milliseconds> interval = std::nullopt) const
    {
        return int(std::count_if(m_entries.begin(), m_entries.end(), [&](const auto& e) {
            return e->alive && (!interval || e->interval == interval->count());
        }));
    }

private:
    struct Entry
    {
        qint64 due = 0;
        qint64 interval = 0;
        bool repeats = false;
        std::function<void()> action;
        qint64 sequence = 0;
        bool alive = true;
    };

    class Handle final : public Timer
    {
    public:
        explicit Handle(std::shared_ptr<Entry> entry) : m_entry(std::move(entry)) {}
        ~Handle() override { m_entry->alive = false; }

    private:
        std::shared_ptr<Entry> m_entry;
    };

    QDateTime m_now;
    qint64 m_sequence = 0;
    std::vector<std::shared_ptr<Entry>> m_entries;
};
