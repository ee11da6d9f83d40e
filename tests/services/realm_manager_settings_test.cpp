/*
 * Checks how the manager creates, reads and updates the settings record, and how it records
 * intervals and adds them up per day, per hour and per task. Statistics tests write intervals at
 * chosen instants directly into the store, then compare the manager's results with keys built by
 * the same DateTexts helpers. Expected instants come from the computer's own time zone, so the
 * tests are meant to hold in any zone. Console output is captured as well, since the manager
 * reports failures by printing a line and returning an empty result or false.
 */
#include "services/DateTexts.h"
#include "support/RealmManagerFixture.h"

#include <QThread>
#include <QTimeZone>

using platform::Console::Capture;

using RealmManagerSettingsTest = RealmManagerFixture;

namespace {

// Stores an interval ending at the instant with the given minutes.
void addIntervalAt(store::Store& s, const QDateTime& when, std::int64_t minutes, const QString& taskId = "T")
{
    // Written directly because addInterval takes no date. The timestamp field holds the length in
    // minutes, which is what the statistics add up.
    QMInterval i;
    i._id = store::ObjectId::generate();
    i.date = when;
    i.timestamp = minutes;
    i.task_id = taskId;
    s.write([&] { s.add(i); });
}

// Local time is used because days and hours are grouped by the local clock, whatever zone the
// computer is in.
QDateTime local(int y, int m, int d, int h, int min, int s = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min, s), Qt::LocalTime);
}

} // namespace

TEST_F(RealmManagerSettingsTest, DefaultSettingsAreMadeOnceWithTheirValues)
{
    Capture out;
    manager().createDefaultSettingsIfNeeded();
    // The second call finds the record and neither adds another nor prints, so two calls leave one
    // line and one record.
    manager().createDefaultSettingsIfNeeded();
    EXPECT_EQ(out.lines(), QStringList{"Default QMSettings created successfully."});
    ASSERT_EQ(store->objects<QMSettings>().size(), 1);
    const auto s = *manager().fetchSettings();
    EXPECT_TRUE(s._id.has_value());
    EXPECT_EQ(s.partition_key, "");
    EXPECT_EQ(s.target_intervals, 10);
    EXPECT_EQ(s.work_interval, 25);
    EXPECT_EQ(s.short_break, 5);
    EXPECT_EQ(s.long_break, 15);
    EXPECT_EQ(s.long_break_after, 4);
    // A switch that was never set stays absent instead of false, so a reader can tell "not chosen"
    // from "off".
    EXPECT_FALSE(s.isTickSound.has_value());
}

TEST_F(RealmManagerSettingsTest, BoolSettingsByKey)
{
    manager().createDefaultSettingsIfNeeded();
    const auto before = manager().fetchSettings()->update_datetime;
    EXPECT_FALSE(manager().boolSetting("hide_task_completed").has_value());
    // The pause lets the clock move on, so that the new update time is strictly later than the old
    // one.
    QThread::msleep(5);
    EXPECT_TRUE(manager().setBoolSetting("hide_task_completed", true));
    EXPECT_EQ(manager().boolSetting("hide_task_completed"), true);
    EXPECT_GT(manager().fetchSettings()->update_datetime, before);
    EXPECT_TRUE(manager().setBoolSetting("isTickSound", false));
    EXPECT_EQ(manager().boolSetting("isTickSound"), false);
    EXPECT_FALSE(manager().setBoolSetting("work_interval", true)) << "not a Bool field: refused";
}

TEST_F(RealmManagerSettingsTest, IntervalSettingsCreateOrUpdate)
{
    signIn("me@example.com");
    ASSERT_TRUE(manager().updateIntervalSettings(8, 30, 6, 20, 3));
    auto s = *manager().fetchSettings();
    // A record made by this path has no _id, unlike the default one.
    EXPECT_FALSE(s._id.has_value());
    EXPECT_EQ(s.partition_key, "me@example.com");
    EXPECT_EQ(s.work_interval, 30);

    Capture out;
    // That record still counts as existing settings even without an _id, so no default record is
    // added and nothing is printed.
    manager().createDefaultSettingsIfNeeded();
    EXPECT_TRUE(out.lines().isEmpty());
    EXPECT_EQ(store->objects<QMSettings>().size(), 1);

    ASSERT_TRUE(manager().updateIntervalSettings(8, std::nullopt, 6, 20, 3));
    s = *manager().fetchSettings();
    EXPECT_FALSE(s.work_interval.has_value()) << "an absent value clears the field";
    EXPECT_EQ(s.long_break_after, 3);
    EXPECT_EQ(s.partition_key, "me@example.com");
}

TEST_F(RealmManagerSettingsTest, IntervalsAreRecordedAndCounted)
{
    // The task is never stored. addInterval takes its name and oldId from the object it is given.
    QMTask task;
    task.name = "Write";
    task.oldId = "TASK-1";
    Capture out;
    const auto interval = manager().addInterval(task, 25, 2);
    ASSERT_TRUE(interval);
    EXPECT_EQ(out.lines(), QStringList{"CountClickPause: 2"});
    EXPECT_EQ(interval->task, "Write");
    EXPECT_EQ(interval->task_id, "TASK-1");
    EXPECT_EQ(interval->firebase_key, "none");
    EXPECT_EQ(interval->timestamp, 25);
    EXPECT_EQ(interval->click_pause, 2);
    manager().addInterval(task, 25, 0);
    EXPECT_EQ(manager().intervalCountForTask("TASK-1"), 2);
    EXPECT_EQ(manager().intervalCountForTask("OTHER"), 0);
    // The pair is minutes first, then count: two intervals of 25 minutes give 50 and 2.
    EXPECT_EQ(manager().todayIntervalTotals(), std::make_pair(std::int64_t(50), std::int64_t(2)));
}

TEST_F(RealmManagerSettingsTest, TodayIsTheLocalDay)
{
    // The day runs from its first instant up to, but not including, the first instant of the next.
    // startOfDay is used instead of 00:00 because in some zones a clock change skips midnight.
    const QDate today = QDate::currentDate();
    addIntervalAt(*store, today.startOfDay(), 25);                           // first instant: counted
    addIntervalAt(*store, today.addDays(1).startOfDay().addMSecs(-1), 25);   // last instant: counted
    addIntervalAt(*store, today.addDays(1).startOfDay(), 25);                // tomorrow: not
    addIntervalAt(*store, today.startOfDay().addSecs(-1), 25);               // yesterday: not
    EXPECT_EQ(manager().todayIntervalTotals(), std::make_pair(std::int64_t(50), std::int64_t(2)));
}

TEST_F(RealmManagerSettingsTest, PerDayKeysAreLocalDaysAndTheEndBoundIsInclusive)
{
    addIntervalAt(*store, local(2026, 12, 14, 23, 30), 25);
    addIntervalAt(*store, local(2026, 12, 14, 0, 10), 25);
    addIntervalAt(*store, local(2026, 12, 15, 12, 0), 15);
    // The end date is read as its last second in UTC, while results are grouped by local day. At
    // UTC+3 this instant is 02:59:59 on the 17th, so its key is a day later than the end date.
    const QDateTime endBound = QDateTime(QDate(2026, 12, 16), QTime(23, 59, 59), Qt::UTC);
    addIntervalAt(*store, endBound, 5);
    addIntervalAt(*store, endBound.addSecs(1), 5);

    const auto start = DateTexts::internetDateTimeString(QDate(2026, 12, 14).startOfDay());
    const auto days = manager().intervalsPerDay(start, "2026-12-16");
    EXPECT_EQ(days.value("2026-12-14"), (RealmManager::IntervalStats{2, 50}));
    EXPECT_EQ(days.value("2026-12-15"), (RealmManager::IntervalStats{1, 15}));
    // The interval at the end bound falls on the 16th or the 17th depending on the zone, so the
    // total is checked instead of one day: 2 + 1 + 1 = 4.
    std::int64_t counted = 0;
    for (const auto& s : days)
        counted += s.count;
    EXPECT_EQ(counted, 4) << "the last second of the end date in UTC is in, the next is out";
    EXPECT_TRUE(days.contains(DateTexts::localDayKey(endBound)));

    Capture out;
    // The start must be a full date-time text and the end a plain yyyy-MM-dd date. A bare start
    // date or another end format gives an empty result and the same printed line.
    EXPECT_TRUE(manager().intervalsPerDay("2026-12-14", "2026-12-16").isEmpty());
    EXPECT_TRUE(manager().intervalsPerDay(start, "16/12/2026").isEmpty());
    EXPECT_EQ(out.lines(), (QStringList{"Error with Realm initialization or date parsing",
                                        "Error with Realm initialization or date parsing"}));
}

TEST_F(RealmManagerSettingsTest, PerHourKeysAreUtcTextsOfLocalHourStarts)
{
    addIntervalAt(*store, local(2026, 12, 14, 8, 15), 25);
    addIntervalAt(*store, local(2026, 12, 14, 8, 59, 59), 25);
    addIntervalAt(*store, local(2026, 12, 14, 23, 30), 25);
    addIntervalAt(*store, QDate(2026, 12, 15).startOfDay(), 25); // E: not in this day

    // Any instant of the day selects the whole day; noon is used here, and the interval at 08:15
    // is still counted.
    const auto hours = manager().intervalsPerHour(DateTexts::internetDateTimeString(local(2026, 12, 14, 12, 0)));
    const QDateTime start = QDate(2026, 12, 14).startOfDay();
    // Hour h is the start of the day plus h * 3600 seconds, written in UTC. At UTC+2 the key for
    // 08:00 names 06:00, and the intervals at 08:15 and 08:59:59 share it.
    auto keyOf = [&](int h) { return DateTexts::internetDateTimeString(start.addSecs(h * 3600)); };
    // Hours without intervals get no entry, so only 8 and 23 are present.
    EXPECT_EQ(hours.size(), 2);
    EXPECT_EQ(hours.value(keyOf(8)), (RealmManager::IntervalStats{2, 50}));
    EXPECT_EQ(hours.value(keyOf(23)), (RealmManager::IntervalStats{1, 25}));

    Capture out;
    EXPECT_TRUE(manager().intervalsPerHour("2026-12-14").isEmpty());
    EXPECT_EQ(out.lines(), QStringList{"Error parsing selectedDate"});
}

// On a day when the clocks change the day is 23 or 25 hours long; every hour's
// key is still the start of that hour, as the statistics page reads them.
TEST_F(RealmManagerSettingsTest, DaylightSavingDaysKeepTheirHours)
{
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const auto transition = zone.nextTransition(QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC));
    // Zones without a clock change in 2026 have nothing to test here, so the test is skipped.
    if (!transition.atUtc.isValid() || transition.atUtc.date().year() != 2026)
        GTEST_SKIP() << "no daylight-saving change in this time zone";

    const QDate day = transition.atUtc.toLocalTime().date();
    const QDateTime start = day.startOfDay();
    const QDateTime end = day.addDays(1).startOfDay();
    const qint64 hoursInDay = start.secsTo(end) / 3600;
    EXPECT_NE(hoursInDay, 24);
    // Adding 1800 seconds puts one interval in the middle of each elapsed hour. Steps are counted
    // in real seconds from the start of the day, so a skipped hour gets none and a repeated hour
    // gets two.
    for (qint64 h = 0; h < hoursInDay; ++h)
        addIntervalAt(*store, start.addSecs(h * 3600 + 1800), 25);

    const auto hours = manager().intervalsPerHour(DateTexts::internetDateTimeString(start.addSecs(3600 * 5)));
    // A repeated hour must give two entries. Its two halves have the same local time but different
    // UTC keys, so they do not merge.
    EXPECT_EQ(hours.size(), hoursInDay);
    for (qint64 h = 0; h < hoursInDay; ++h)
        EXPECT_EQ(hours.value(DateTexts::internetDateTimeString(start.addSecs(h * 3600))).count, 1) << h;

    // Per day, the end bound is the date's last second in UTC.
    const QDateTime endBound(day, QTime(23, 59, 59), Qt::UTC);
    // West of UTC the bound cuts off the local evening. If the clocks go forward at 02:00 to
    // UTC-4, it falls at 19:59:59 local time and 19 of the 23 intervals count.
    qint64 expected = 0;
    for (qint64 h = 0; h < hoursInDay; ++h)
        expected += start.addSecs(h * 3600 + 1800) <= endBound ? 1 : 0;
    const auto days = manager().intervalsPerDay(DateTexts::internetDateTimeString(start), day.toString("yyyy-MM-dd"));
    EXPECT_EQ(days.value(day.toString("yyyy-MM-dd")).count, expected);
}

// A switch turned on a fresh store, before the default record is made, is
// kept: the record is made with it, once, and the default record is not made again.
TEST_F(RealmManagerSettingsTest, ASwitchTurnedBeforeTheSettingsRecordExistsIsKept)
{
    Capture out;
    EXPECT_FALSE(manager().fetchSettings());
    EXPECT_FALSE(manager().boolSetting("isTickSound"));
    // With no record to update, the call makes one that holds the defaults and this switch.
    EXPECT_TRUE(manager().setBoolSetting("isTickSound", true));
    EXPECT_FALSE(manager().setBoolSetting("work_interval", true)) << "not a Bool field: nothing is made";
    manager().createDefaultSettingsIfNeeded();
    ASSERT_EQ(store->objects<QMSettings>().size(), 1);
    const auto s = *manager().fetchSettings();
    EXPECT_EQ(s.isTickSound, true);
    EXPECT_TRUE(s._id.has_value());
    EXPECT_EQ(s.work_interval, 25) << "the defaults with it";
    EXPECT_EQ(s.long_break_after, 4);
    // Only the creation message is ruled out, because the earlier reads on the empty store may
    // print lines of their own.
    EXPECT_EQ(out.lines().filter("Default QMSettings created successfully.").size(), 0);
}

TEST_F(RealmManagerSettingsTest, NoStoreOrNoSettingsTakeTheirPaths)
{
    Capture out;
    EXPECT_FALSE(manager().fetchSettings());
    EXPECT_FALSE(manager().boolSetting("isTickSound"));
    // The failed reads must not create a settings record as a side effect.
    EXPECT_EQ(store->objects<QMSettings>().size(), 0);

    manager().realm.reset();
    EXPECT_FALSE(manager().setBoolSetting("isTickSound", true));
    manager().createDefaultSettingsIfNeeded();
    EXPECT_FALSE(manager().updateIntervalSettings(1, 2, 3, 4, 5));
    EXPECT_FALSE(manager().addInterval(QMTask(), 25, 0));
    EXPECT_EQ(manager().todayIntervalTotals(), std::make_pair(std::int64_t(0), std::int64_t(0)));
    EXPECT_EQ(manager().intervalCountForTask("T"), 0);
    EXPECT_TRUE(manager().intervalsPerHour("2026-12-14T00:00:00Z").isEmpty());
    EXPECT_TRUE(manager().intervalsPerDay("2026-12-14T00:00:00Z", "2026-12-15").isEmpty());
    // The ten calls above print seven lines, so at least three of them return their empty result
    // silently. The order of the lines is compared too.
    EXPECT_EQ(out.lines(), (QStringList{"Could not load settings from Realm", "Failed to initialize Realm or fetch settings",
                                        "Failed to initialize Realm or fetch settings", "Unable to initialize Realm",
                                        "Unable to initialize Realm", "Realm instance not available",
                                        "Error with Realm initialization or date parsing"}));
}

// A store that fails under a read (here: closed behind the manager's back)
// gives each read its empty result and a printed error, never an exception.
TEST_F(RealmManagerSettingsTest, ReadsThatFailAnswerEmptyResults)
{
    manager().createDefaultSettingsIfNeeded();
    addIntervalAt(*store, QDateTime::currentDateTimeUtc(), 25);
    // The manager still holds a pointer to the store, so a check for a missing store passes and
    // the failure comes from the read itself.
    store->close();

    Capture out;
    EXPECT_FALSE(manager().boolSetting("isTickSound"));
    manager().setBoolSetting("isTickSound", true);
    EXPECT_EQ(manager().todayIntervalTotals(), std::make_pair(std::int64_t(0), std::int64_t(0)));
    EXPECT_EQ(manager().intervalCountForTask("T"), 0);
    EXPECT_TRUE(manager().intervalsPerDay("2026-12-14T00:00:00Z", "2026-12-15").isEmpty());
    EXPECT_TRUE(manager().intervalsPerHour("2026-12-14T00:00:00Z").isEmpty());
    EXPECT_FALSE(manager().fetchTasks("P", false));
    EXPECT_FALSE(manager().fetchTasks("P", true));
    const QStringList lines = out.lines();
    // Seven reads fail: one switch, today's totals, the task count, the per-day and per-hour
    // statistics, and fetchTasks twice. The write reports under its own message, which makes the
    // eight lines expected below.
    EXPECT_EQ(lines.filter("Unable to read from Realm: ").size(), 7) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.filter("An error occurred while updating the settings: ").size(), 1) << "the switch's write";
    EXPECT_TRUE(lines.filter("is closed").size() >= 8);
}
