/*
 * Keeps the state of the two rows in three flags, which the pick, clear and load calls switch;
 * `combined` reads two of them to build the due date from the pickers' values.
 */
#include "ui/tasks/TaskDateRows.h"

#include <QTimeZone>

void TaskDateRows::pickDueDate()
{
    m_dateSelected = true;
    m_reminderRowShown = true;
}

void TaskDateRows::clearDueDate()
{
    m_dateSelected = false;
    m_reminderRowShown = false;
}

void TaskDateRows::dueDateChanged()
{
    m_reminderRowShown = true;
}

void TaskDateRows::pickReminderTime()
{
    m_reminderTimeSelected = true;
}

void TaskDateRows::load(bool hasDueDate, bool reminder)
{
    m_dateSelected = hasDueDate;
    m_reminderRowShown = hasDueDate;
    m_reminderTimeSelected = hasDueDate && reminder;
}

std::optional<QDateTime> TaskDateRows::combined(const QDateTime& day, const QTime& reminder) const
{
    if (!m_dateSelected)
        return std::nullopt;
    if (!m_reminderTimeSelected || !reminder.isValid() || !day.isValid())
        return day;
    const QDateTime combined = nextExistingTime(day.date(), QTime(reminder.hour(), reminder.minute(), 0));
    return combined.isValid() ? combined : day;
}

QDateTime TaskDateRows::nextExistingTime(const QDate& day, const QTime& time)
{
    const QDateTime wanted(day, time);
    // Depending on its version, Qt reports a time in a gap as invalid or shifts it, so date and
    // time are compared as well.
    if (wanted.isValid() && wanted.date() == day && wanted.time() == time)
        return wanted;
    // In a gap: the first local minute that exists after it. Walk the instants
    // of the day in minutes from well before it.
    QDateTime instant = QDateTime(day, QTime(12, 0), QTimeZone::utc()).addSecs(-36 * 3600);
    // The walk covers 72 hours from midnight UTC of the day before, enough for any local offset.
    // If clocks jump from 02:00 to 03:00 and 02:30 is wanted, local time goes from 01:59 to 03:00,
    // which is returned.
    for (int minute = 0; minute < 72 * 60; ++minute, instant = instant.addSecs(60)) {
        const QDateTime local = instant.toLocalTime();
        if (local.date() > day || (local.date() == day && local.time() >= time))
            return local;
    }
    return wanted;
}
