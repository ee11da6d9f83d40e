/*
 * Checks the timer's view of the store in two steps: first its task lookup alone, then a whole
 * engine run on a hand-driven clock whose interval ends must appear as rows. The timer store takes
 * no database of its own; it reads whichever one the manager holds at the moment of the call,
 * which is why switching or dropping the manager's realm changes its answers.
 */
#include "services/RealmTimerStore.h"

#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "services/PomodoroTimerManager.h"
#include "store/Results.h"
#include "support/ManualClock.h"
#include "support/RealmManagerFixture.h"
#include "support/TimerFakes.h"

namespace {

using RealmTimerStoreTest = RealmManagerFixture;

TEST_F(RealmTimerStoreTest, FindsTheTimedTaskInTheStoreInUse)
{
    RealmTimerStore timerStore;
    QMTask task;
    task._id = store::ObjectId::generate();
    task.oldId = "A1";
    task.name = "Write report";
    store->write([&] { store->add(task); });

    // The lookup goes by oldId, not by _id.
    ASSERT_TRUE(timerStore.task("A1"));
    EXPECT_EQ(timerStore.task("A1")->name, QString("Write report"));
    EXPECT_FALSE(timerStore.task("B2"));
    // A text that looks like a predicate is only ever a value.
    EXPECT_FALSE(timerStore.task("A1' OR 1=1 --"));

    // The store switched (as at sign-in): the task is not there, and no store at all finds nothing.
    manager().realm = openOther("other.realm");
    // The same timerStore object is used after the switch, so holding on to the realm seen at
    // construction would wrongly still find the task.
    EXPECT_FALSE(timerStore.task("A1"));
    manager().realm.reset();
    EXPECT_FALSE(timerStore.task("A1"));
    EXPECT_FALSE(timerStore.fetchSettings());
}

TEST_F(RealmTimerStoreTest, TheEngineRecordsEveryEndInTheStore)
{
    manager().createDefaultSettingsIfNeeded();
    signIn(QString("ann@example.com"));
    EventLog log = makeEventLog();
    ManualClock clock;
    FakeUserNotifications notifications{log};
    FakeAuth auth;
    FakeDatabase database{log};
    FakeAudio audio{log};
    platform::NotificationCenter center;
    platform::UserDefaults defaults(dir.filePath("defaults.conf"));
    PomodoroTimerManager::Environment env;
    env.store = std::make_shared<RealmTimerStore>();
    env.clock = &clock;
    env.audio = &audio;
    env.defaults = &defaults;
    env.notificationCenter = &center;
    env.userNotifications = [&]() -> platform::UserNotificationCenter& { return notifications; };
    env.auth = [&]() -> cloud::HostedAuth& { return auth; };
    env.database = [&]() -> cloud::RealtimeDatabase& { return database; };
    // The environment refers to the locals above by pointer and reference, so the engine is
    // declared after them and is destroyed before them.
    PomodoroTimerManager engine(env);
    engine.setupStatusItem();

    QMTask task;
    task._id = store::ObjectId::generate();
    task.oldId = "A1";
    task.name = "Write report";
    store->write([&] { store->add(task); });
    engine.loadSettings();
    engine.setTaskName("Write report");
    engine.setTask(task);
    engine.startPomodoroTimer();
    engine.pauseTimer();
    engine.resumeTimer();
    // 1500 seconds complete the 25-minute interval and 300 the five-minute one after it. Each end
    // writes one row, giving two.
    clock.advance(1500);
    engine.resumeTimer();
    clock.advance(300);

    const auto intervals = store->objects<QMInterval>().toList();
    ASSERT_EQ(intervals.size(), 2);
    for (const auto& interval : intervals) {
        EXPECT_EQ(interval.task, QString("Write report"));
        EXPECT_EQ(interval.task_id, QString("A1"));
        // Both rows carry 25 and one pause, although the second run lasted 300 seconds and was
        // never paused itself: the pause count is not cleared when the first interval ends.
        EXPECT_EQ(interval.timestamp, 25);
        EXPECT_EQ(interval.click_pause, 1);
        EXPECT_EQ(interval.partition_key, "ann@example.com");
    }
    EXPECT_EQ(manager().todayIntervalTotals().second, 2);
}

} // namespace
