#include "TimerEngineFixture.h"
#include "platform/Console.h"

#include <QJsonDocument>
#include <QLocale>

namespace {

QDateTime localMoment(const char* zone, QDate date, QTime time)
{
    return QDateTime(date, time, QTimeZone(zone)).toUTC();
}

TEST(IntervalUploadRecord, DatesTimesAndOffsetsComeFromOneInstantInTheZone)
{
    struct Case
    {
        const char* zone;
        QDate date;
        QTime time;
        const char* localTime;
        const char* localDate;
        double offset;
    };
    const std::vector<Case> cases{
        {"Europe/London", {2025, 3, 3}, {9, 5}, "03/03/2025", "09:05", 0.0},
        {"Asia/Kolkata", {2025, 3, 3}, {9, 5}, "03/03/2025", "09:05", 5.5},
        {"America/Sao_Paulo", {2025, 12, 31}, {23, 59}, "31/12/2025", "23:59", -3.0},
        {"Europe/Berlin", {2025, 7, 14}, {0, 30}, "14/07/2025", "00:30", 2.0},
        {"Pacific/Chatham", {2025, 1, 1}, {0, 0}, "01/01/2025", "00:00", 13.75},
        // The instant after the clocks went forward: the offset of that instant.
        {"Europe/Berlin", {2025, 3, 30}, {3, 0}, "30/03/2025", "03:00", 2.0},
    };
    // Another locale and its digits must not leak into the texts.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
    for (const auto& c : cases) {
        IntervalUploadFacts facts;
        facts.taskName = "Write report";
        facts.userId = "uid-1";
        facts.now = localMoment(c.zone, c.date, c.time);
        facts.zone = QTimeZone(c.zone);
        facts.workInterval = 25;
        facts.isDisplayLeaderboard = false;
        facts.clickPause = 0;
        const QJsonObject record = intervalUploadRecord(facts);
        SCOPED_TRACE(c.zone);
        EXPECT_EQ(record["local_time"].toString(), c.localTime);
        EXPECT_EQ(record["local_date"].toString(), c.localDate);
        EXPECT_EQ(record["local_zone"].toString(), c.zone);
        EXPECT_DOUBLE_EQ(record["utc_offset"].toDouble(), c.offset);
        EXPECT_EQ(record["timestamp"].toString(), QString::number(facts.now.toMSecsSinceEpoch()));
    }
    QLocale::setDefault(previous);
}

TEST(IntervalUploadRecord, HoldsExactlyItsTenKeys)
{
    IntervalUploadFacts facts;
    facts.taskName = "Write report";
    facts.userId = "uid-1";
    facts.now = QDateTime::fromMSecsSinceEpoch(1740992700123, Qt::UTC);
    facts.zone = QTimeZone("UTC");
    facts.workInterval = 50;
    facts.isDisplayLeaderboard = true;
    facts.clickPause = 0;
    const QJsonObject record = intervalUploadRecord(facts);
    QStringList keys = record.keys();
    keys.sort();
    EXPECT_EQ(keys, QStringList({"click_pause", "isDisplayLeaderboard", "local_date", "local_time", "local_zone",
                                 "task", "timestamp", "user_id", "utc_offset", "working_interval"}));
    EXPECT_EQ(record["task"].toString(), "Write report");
    EXPECT_EQ(record["user_id"].toString(), "uid-1");
    EXPECT_EQ(record["timestamp"].toString(), "1740992700123");
    EXPECT_TRUE(record["working_interval"].isDouble());
    EXPECT_EQ(record["working_interval"].toInteger(), 50);
    EXPECT_TRUE(record["isDisplayLeaderboard"].isBool());
    EXPECT_TRUE(record["click_pause"].isDouble());
    EXPECT_EQ(record["click_pause"].toInteger(), 0);
}

using IntervalUploadTest = TimerEngineTest;

TEST_F(IntervalUploadTest, WithoutASignedInUserNothingIsWritten)
{
    startTask("Write report");
    platform::Console::Capture console;
    uploadInterval(0, *engine);
    EXPECT_EQ(console.lines(), QStringList{"No user is currently logged in."});
    EXPECT_TRUE(database.writes.empty());
}

TEST_F(IntervalUploadTest, TheLeaderboardSwitchOnlyDecidesTheFlag)
{
    auth.user = cloud::AuthUser{"uid-42", QString("ann@example.com"), std::nullopt, std::nullopt};
    store->settings->work_interval = 1;
    const std::vector<std::pair<std::optional<bool>, bool>> cases{{std::nullopt, true}, {false, false}, {true, true}};
    for (const auto& [setting, expected] : cases) {
        store->settings->isSubmitLeaderboard = setting;
        startTask("Write report");
        engine->pauseTimer();
        engine->resumeTimer();
        finishInterval();
        const QJsonObject record = database.writes.back().second;
        EXPECT_EQ(record["isDisplayLeaderboard"].toBool(), expected);
        EXPECT_EQ(record["click_pause"].toInteger(), 0);
        EXPECT_EQ(record["user_id"].toString(), "uid-42");
        EXPECT_EQ(record["working_interval"].toInteger(), 1);
    }
    EXPECT_EQ(store->intervals.back().pauseCount, 1);

    // The end of a break uploads the same way, with the work length.
    engine->resumeTimer();
    finishInterval();
    EXPECT_EQ(database.writes.size(), 4u);
    EXPECT_EQ(database.writes.back().second["working_interval"].toInteger(), 1);
    EXPECT_TRUE(database.writes.back().first.startsWith("intervals/"));
}

TEST_F(IntervalUploadTest, AFailedWriteIsOnlyPrinted)
{
    auth.user = cloud::AuthUser{"uid-42", std::nullopt, std::nullopt, std::nullopt};
    database.failure = QString("Permission denied");
    store->settings->work_interval = 1;
    startTask("Write report");
    platform::Console::Capture console;
    finishInterval();
    EXPECT_TRUE(console.contains("Data could not be saved: Permission denied"));
    EXPECT_EQ(store->intervals.size(), 1u);
    EXPECT_FALSE(engine->isTicking());
}

// Run again under other TZ settings (tests.cmake): the record follows the
// system's zone and the clock's instant.
TEST_F(IntervalUploadTest, UsesTheSystemTimeZone)
{
    auto env = engine->environment();
    env.timeZone = {};
    auto systemEngine = std::make_unique<PomodoroTimerManager>(env);
    auth.user = cloud::AuthUser{"uid-42", std::nullopt, std::nullopt, std::nullopt};
    uploadInterval(0, *systemEngine);
    ASSERT_EQ(database.writes.size(), 1u);
    const QJsonObject record = database.writes.back().second;
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const QDateTime local = clock.now().toTimeZone(zone);
    EXPECT_EQ(record["local_zone"].toString(), QString::fromUtf8(zone.id()));
    EXPECT_EQ(record["local_time"].toString(), local.toString("dd/MM/yyyy"));
    EXPECT_EQ(record["local_date"].toString(), local.toString("HH:mm"));
    EXPECT_DOUBLE_EQ(record["utc_offset"].toDouble(), zone.offsetFromUtc(clock.now()) / 3600.0);
    const QByteArray tz = qgetenv("TZ");
    if (tz == "Asia/Kolkata") {
        EXPECT_EQ(record["local_date"].toString(), "14:30");
        EXPECT_DOUBLE_EQ(record["utc_offset"].toDouble(), 5.5);
    } else if (tz == "America/Sao_Paulo") {
        EXPECT_EQ(record["local_date"].toString(), "06:00");
        EXPECT_DOUBLE_EQ(record["utc_offset"].toDouble(), -3.0);
    }
}

} // namespace
