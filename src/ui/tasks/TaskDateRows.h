#pragma once

#include <QDateTime>

#include <optional>

// The due-date and reminder rows of the add/edit pane, without widgets: which
// of their parts show and the due date they make. The due date moves between
// none ("📅" shown) and set (picker, "Clear" and the reminder row shown); the
// reminder between no time ("⏰" shown) and a time. Clearing the due date
// keeps the reminder's choice: only a reset forgets it.
class TaskDateRows
{
public:
    bool dateSelected() const { return m_dateSelected; }
    bool reminderTimeSelected() const { return m_reminderTimeSelected; }
    bool reminderRowShown() const { return m_reminderRowShown; }

    void pickDueDate();      // "📅"
    void clearDueDate();     // "Clear"
    void dueDateChanged();   // a day picked in the due-date picker
    void pickReminderTime(); // "⏰"
    // The rows of a task: a readable due date, and whether it is reminded of.
    // Without a due date both rows start empty.
    void load(bool hasDueDate, bool reminder);
    void reset() { load(false, false); }

    // The due date to store: nothing without one; else the picked day, at the
    // reminder's hour and minute (seconds 0) when a reminder time is set and
    // both can be read.
    std::optional<QDateTime> combined(const QDateTime& day, const QTime& reminder) const;

    // The local time `time` on `day`; a time that does not exist there (a
    // daylight-saving gap) gives the next one that does.
    static QDateTime nextExistingTime(const QDate& day, const QTime& time);

private:
    bool m_dateSelected = false;
    bool m_reminderTimeSelected = false;
    bool m_reminderRowShown = false;
};
