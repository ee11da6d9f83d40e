/*
 * Checks the state behind a due date picker and its reminder, and how the two become one date and
 * time. One object is driven through a chain of actions with its three flags compared after each,
 * then a day is combined with a reminder time as more of the state is switched on.
 */
#include "ui/tasks/TaskDateRows.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

struct Shown
{
    bool date;
    bool reminder;
    bool reminderRow;
};

// Failures are reported at these lines, so callers in a loop need a trace to tell which step
// failed.
void expectShown(const TaskDateRows& rows, Shown shown)
{
    EXPECT_EQ(rows.dateSelected(), shown.date);
    EXPECT_EQ(rows.reminderTimeSelected(), shown.reminder);
    EXPECT_EQ(rows.reminderRowShown(), shown.reminderRow);
}

// Each step from where the one before left the rows.
TEST(TaskDateRows, StepsThroughTheDueDateAndTheReminder)
{
    TaskDateRows rows;
    expectShown(rows, {false, false, false});
    // The lambdas hold rows by reference and the order matters: inserting or moving a step changes
    // the start of those after it.
    const std::vector<std::tuple<const char*, std::function<void()>, Shown>> steps{
        {"📅 shows the picker and the reminder row", [&] { rows.pickDueDate(); }, {true, false, true}},
        {"⏰ sets a time", [&] { rows.pickReminderTime(); }, {true, true, true}},
        {"Clear hides the row and keeps the time chosen", [&] { rows.clearDueDate(); }, {false, true, false}},
        {"a day picked shows the row again, the date still cleared", [&] { rows.dueDateChanged(); }, {false, true, true}},
        {"a reset forgets everything", [&] { rows.reset(); }, {false, false, false}},
        {"a task with a reminder", [&] { rows.load(true, true); }, {true, true, true}},
        {"a task with a due date only", [&] { rows.load(true, false); }, {true, false, true}},
        {"a task reminded of without a readable date", [&] { rows.load(false, true); }, {false, false, false}},
    };
    for (const auto& [what, step, shown] : steps) {
        SCOPED_TRACE(what);
        step();
        expectShown(rows, shown);
    }
}

TEST(TaskDateRows, CombinesTheDayWithTheReminderTime)
{
    // The 12 seconds show whether the picker's own time comes back untouched.
    const QDateTime day(QDate(2025, 6, 12), QTime(17, 45, 12));
    TaskDateRows rows;
    EXPECT_EQ(rows.combined(day, QTime(9, 30)), std::nullopt) << "no due date";
    rows.pickDueDate();
    EXPECT_EQ(rows.combined(day, QTime(9, 30)), day) << "no reminder time: the picker's own time";
    rows.pickReminderTime();
    // The day comes from the picker and 9:30 from the reminder; its 41 seconds become 0.
    EXPECT_EQ(rows.combined(day, QTime(9, 30, 41)), QDateTime(QDate(2025, 6, 12), QTime(9, 30))) << "seconds dropped";
    EXPECT_EQ(rows.combined(day, QTime()), day) << "an unreadable time leaves the day as it is";
}

} // namespace
