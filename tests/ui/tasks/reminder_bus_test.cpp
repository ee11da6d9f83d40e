/*
 * Follows task reminders from the task pane through the notification centre to a fake service on a
 * private session bus. The fixture registers the fake, installs a DesktopNotificationCenter as the
 * current one and obtains permission. The test then saves, edits, clears and deletes through one
 * pane, counting pending requests after each step, and finally waits in real time for the first
 * reminder.
 */
#include "TasksTestSupport.h"

#include "platform/DesktopNotificationCenter.h"
#include "platform/FakeNotificationService.h"
#include "ui/tasks/AddEditTaskView.h"
#include "ui/kit/EnterTextField.h"
#include "ui/kit/TabNavigableTextView.h"
#include "ui/tasks/TaskReminders.h"

#include <QDateTimeEdit>
#include <QElapsedTimer>
#include <QLineEdit>
#include <gtest/gtest.h>

namespace {

class ClosingDelegate : public AddEditTaskViewDelegate
{
public:
    void addEditTaskViewDidClose() override { ++closed; }
    int closed = 0;
};

// Task reminders through the desktop's notification centre, delivered over a
// private session bus to a fake notification service.
class ReminderOverTheBusTest : public taskstest::TasksFixture
{
protected:
    void SetUp() override
    {
        // Skipping here leaves the base SetUp unrun. GoogleTest still calls TearDown, which
        // therefore checks serviceBus first.
        if (!qEnvironmentVariableIsSet("QUILLMERE_PRIVATE_BUS"))
            GTEST_SKIP() << "needs a private session bus (the ui_tasks_dbus run)";
        TasksFixture::SetUp();
        alerts->answer = 0; // "Allow" when the centre asks
        // The fake gets a named connection of its own, so the centre's calls from sessionBus()
        // really cross the bus.
        serviceBus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, "fake-notification-service"));
        ASSERT_TRUE(serviceBus->isConnected());
        service = std::make_unique<FakeNotificationService>(*serviceBus);
        ASSERT_TRUE(service->registerOnBus());
        auto desktop = std::make_unique<platform::DesktopNotificationCenter>(
            QDBusConnection::sessionBus(), dir.filePath("pending.json"), desktopDefaults);
        // The plain pointer is taken before ownership moves to setCurrent, and is valid only until
        // TearDown replaces the centre.
        center = desktop.get();
        platform::UserNotificationCenter::setCurrent(std::move(desktop));
        // Empty means no answer yet, which is not the same as a refusal.
        std::optional<bool> granted;
        center->requestAuthorization([&](bool g, std::optional<QString>) { granted = g; });
        ASSERT_TRUE(testsupport::waitUntil([&] { return granted.has_value(); }));
        ASSERT_TRUE(*granted);
        project = makeProject("Health");
    }

    void TearDown() override
    {
        if (!serviceBus)
            return;
        // The centre goes first, while the service it talks to still exists.
        platform::UserNotificationCenter::setCurrent(nullptr);
        service.reset();
        QDBusConnection::disconnectFromBus("fake-notification-service");
        TasksFixture::TearDown();
    }

    int pendingFor(const QMTask& task) const
    {
        int n = 0;
        // Matches are counted, so a duplicate request would show as 2.
        for (const auto& r : center->pendingRequests())
            n += r.identifier == TaskReminders::identifier(task._id->toString());
        return n;
    }

    // Adds a task through the pane with a due date and a reminder at `when`.
    QMTask addThroughPane(AddEditTaskView& pane, const QString& name, const QString& note, const QDateTime& when)
    {
        // The pane is reused, so it is first switched from the previous task to a new one.
        pane.setTask(std::nullopt);
        pane.reloadFields();
        QApplication::processEvents();
        pane.taskNameTextField()->setText(name);
        pane.noteTextArea()->setPlainText(note);
        pane.calendarClicked();
        pane.dueDatePicker()->setDateTime(when);
        pane.reminderTimeClicked();
        pane.reminderTimePicker()->setTime(when.time());
        pane.saveTask();
        // The lookup goes by name, so each task added in a test needs a different one.
        auto stored = store->objects<QMTask>().filter("name == %@", {name}).first();
        EXPECT_TRUE(stored.has_value());
        return *stored;
    }

    platform::UserDefaults desktopDefaults{dir.filePath("desktop.conf")};
    std::unique_ptr<QDBusConnection> serviceBus;
    std::unique_ptr<FakeNotificationService> service;
    platform::DesktopNotificationCenter* center = nullptr;
    QMProject project;
    ClosingDelegate delegate;
};

TEST_F(ReminderOverTheBusTest, SavedEditedClearedDeletedAndOneFired)
{
    AddEditTaskView pane;
    pane.setDelegate(&delegate);
    pane.setProject(project);
    pane.resize(400, 700);

    // A reminder for the coming minute, to be fired while the rest runs.
    QDateTime now = QDateTime::currentDateTime();
    // Too close to the next minute, the reminder could fire before the other steps are done. At
    // second 57 this waits 4 seconds, to second 1 of the next minute.
    if (now.time().second() >= 55) {
        testsupport::processEventsFor((61 - now.time().second()) * 1000);
        now = QDateTime::currentDateTime();
    }
    // Seconds are dropped before the minute is added: 10:20:30 gives 10:21:00.
    const QDateTime nextMinute = QDateTime(now.date(), QTime(now.time().hour(), now.time().minute())).addSecs(60);
    const QMTask fired = addThroughPane(pane, "Stretch", "Neck <and> back", nextMinute);
    ASSERT_TRUE(testsupport::waitUntil([&] { return pendingFor(fired) == 1; }));

    // Another task: saved, edited, its date cleared, deleted.
    const QMTask task = addThroughPane(pane, "Dentist", "Bring the card", now.addDays(1));
    ASSERT_TRUE(testsupport::waitUntil([&] { return pendingFor(task) == 1; }));

    pane.setTask(store->objects<QMTask>().filter("oldId == %@", {*task.oldId}).first());
    pane.reloadFields();
    QApplication::processEvents();
    pane.reminderTimePicker()->setTime(now.addDays(1).addSecs(3600).time());
    pane.saveTask();
    // A fixed wait, because the count was 1 before the edit and waiting for 1 would return at
    // once.
    testsupport::processEventsFor(100);
    // The identifier comes from the task's _id, which the edit keeps, so the new request takes the
    // old one's place.
    EXPECT_EQ(pendingFor(task), 1);

    pane.setTask(store->objects<QMTask>().filter("oldId == %@", {*task.oldId}).first());
    pane.reloadFields();
    QApplication::processEvents();
    pane.clearDueDateButtonClicked();
    pane.saveTask();
    testsupport::processEventsFor(100);
    EXPECT_EQ(pendingFor(task), 0);

    pane.setTask(store->objects<QMTask>().filter("oldId == %@", {*task.oldId}).first());
    pane.reloadFields();
    QApplication::processEvents();
    pane.deleteButtonClicked();
    // Every save and the deletion close the pane: two adds, the edit, the clearing and the
    // deletion make five.
    ASSERT_TRUE(testsupport::waitUntil([&] { return delegate.closed == 5; }));
    EXPECT_EQ(pendingFor(task), 0);
    EXPECT_TRUE(service->shown.isEmpty());

    // The first reminder fires at its minute.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !service->shown.isEmpty(); }, 70000));
    EXPECT_EQ(service->shown.first().summary, "Stretch");
    // Notification bodies may carry markup, so the note's angle brackets arrive escaped.
    EXPECT_EQ(service->shown.first().body, "Neck &lt;and&gt; back");
    EXPECT_GE(QDateTime::currentDateTime(), nextMinute);
    // A reminder that has fired is no longer pending.
    EXPECT_EQ(pendingFor(fired), 0);
}

} // namespace
