/*
 * Checks how a task and a moment become a notification request, and how scheduling, removing and
 * rescheduling act on the pending ones. The first test inspects the built request directly. The
 * others go through the free functions and read the outcome from the fixture's recorded
 * notifications, alerts and captured console. The identifier built from the task's _id ties the
 * steps together: it lets a later call replace or remove an earlier request.
 */
#include "TasksTestSupport.h"

#include "ui/tasks/TaskReminders.h"

#include <gtest/gtest.h>

namespace {

using platform::AuthorizationStatus;
using platform::CalendarTrigger;
using taskstest::TasksFixture;

class TaskRemindersTest : public TasksFixture
{
protected:
    // The _id is fixed so that tests can compare the identifier with a literal, and two tasks made
    // here share one identifier whatever their names.
    static QMTask task(const QString& name, const QString& note)
    {
        QMTask t;
        t._id = store::ObjectId::fromString("65a1b2c3d4e5f60718293a4b");
        t.name = name;
        t.task_note = note;
        return t;
    }
};

TEST_F(TaskRemindersTest, RequestNamesTheTaskAndOneLocalMinute)
{
    // Seconds and milliseconds are set on purpose: 09:26:53.400 must come out as 09:26, cut down
    // to the minute and not rounded up to 09:27.
    const QDateTime when(QDate(2031, 3, 14), QTime(9, 26, 53, 400));
    const auto request = TaskReminders::request(task("Call Ana", "About the <draft>"), when);
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->identifier, "taskNotification-65a1b2c3d4e5f60718293a4b");
    EXPECT_EQ(request->content.title, "Call Ana");
    EXPECT_EQ(request->content.subtitle, "About the <draft>");
    EXPECT_EQ(request->content.body, "");
    EXPECT_TRUE(request->content.sound);
    const auto* trigger = std::get_if<CalendarTrigger>(&request->trigger);
    ASSERT_NE(trigger, nullptr);
    EXPECT_FALSE(trigger->repeats);
    EXPECT_EQ(trigger->dateTime, QDateTime(QDate(2031, 3, 14), QTime(9, 26)));

    // A missing name or note does not stop a request, it only leaves the text empty. A missing _id
    // or an invalid date does.
    QMTask unnamed;
    unnamed._id = store::ObjectId::generate();
    const auto empty = TaskReminders::request(unnamed, when);
    EXPECT_EQ(empty->content.title, "");
    EXPECT_EQ(empty->content.subtitle, "");

    EXPECT_FALSE(TaskReminders::request(QMTask{}, when).has_value()) << "no _id, no request";
    EXPECT_FALSE(TaskReminders::request(task("a", "b"), QDateTime()).has_value());
}

TEST_F(TaskRemindersTest, ScheduleReplacesRemoveRemovesAndARefusalIsPrinted)
{
    const QMTask t = task("Pay rent", "");
    const QDateTime when = QDateTime::currentDateTime().addDays(2);
    scheduleTaskReminder(t, when);
    // 120 seconds later is always a different minute, so the minute compared below shows that the
    // second request is the one left.
    scheduleTaskReminder(t, when.addSecs(120));
    ASSERT_EQ(notifications->pending.size(), 1);
    EXPECT_EQ(std::get<CalendarTrigger>(notifications->pending.first().trigger).dateTime.time().minute(),
              when.addSecs(120).time().minute());

    removeTaskReminder("65a1b2c3d4e5f60718293a4b");
    EXPECT_TRUE(notifications->pending.isEmpty());

    scheduleTaskReminder(QMTask{}, when);
    // The two earlier calls account for both entries: added keeps counting replaced and removed
    // requests, while pending does not.
    EXPECT_TRUE(notifications->added.size() == 2) << "a task without _id gets no request";

    notifications->refusal = QString("not allowed");
    platform::Console::Capture console;
    scheduleTaskReminder(t, when);
    EXPECT_TRUE(console.contains("Error scheduling notification: not allowed"));
}

TEST_F(TaskRemindersTest, RescheduleRemovesWhateverTheAnswer)
{
    const QMTask t = task("Dentist", "Bring the card");
    const QDateTime when = QDateTime::currentDateTime().addDays(1);
    scheduleTaskReminder(t, when);
    // With false as the answer the old request goes, no new one takes its place, and an alert is
    // shown instead.
    rescheduleTaskReminder(false, t, when.addSecs(600));
    EXPECT_TRUE(notifications->pending.isEmpty());
    ASSERT_EQ(alerts->shown.size(), 1);
    EXPECT_EQ(alerts->shown.first().messageText, "Enable Notifications");

    rescheduleTaskReminder(true, t, when);
    rescheduleTaskReminder(true, t, when);
    EXPECT_EQ(notifications->pending.size(), 1) << "the same minute twice leaves one request";
    EXPECT_EQ(notifications->removals.last(), QStringList{"taskNotification-65a1b2c3d4e5f60718293a4b"});
}

} // namespace
