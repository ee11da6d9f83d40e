#include "TimerEngineFixture.h"
#include "platform/Console.h"
#include "services/Theme.h"

namespace {

TEST_F(TimerEngineTest, IdleAfterLaunchShowsOnlyTheTemplateIcon)
{
    EXPECT_EQ(iconName(), "focusicon");
    EXPECT_TRUE(item().iconIsTemplate());
    EXPECT_TRUE(item().isTitleHidden());
    EXPECT_EQ(item().title(), "25:00");
    EXPECT_DOUBLE_EQ(item().length(), item().iconWidth());
    EXPECT_EQ(engine->popover(), nullptr);
    EXPECT_FALSE(engine->isTicking());
    EXPECT_EQ(engine->timeRemaining(), 1500);
    EXPECT_EQ(engine->taskName(), "Unnamed Task");
}

TEST_F(TimerEngineTest, TaskStartRunsAFullWorkIntervalWithItsPopover)
{
    store->settings->work_interval = 50;
    startTask("Write report");

    EXPECT_EQ(engine->timeRemaining(), 3000);
    ASSERT_NE(engine->popover(), nullptr);
    EXPECT_TRUE(popover().shown);
    EXPECT_EQ(popover().message(), "(Focusing on: Write report)");
    EXPECT_FALSE(popover().isPauseButtonHidden());
    EXPECT_TRUE(popover().isResumeButtonHidden());
    EXPECT_EQ(popover().ring().labelText(), "50:00");
    EXPECT_DOUBLE_EQ(popover().ring().arcFraction(), 0.0);
    EXPECT_EQ(popover().ringView().strokeColor(), Theme::workIntervalColor());
    EXPECT_EQ(iconName(), "focusicon_red");
    EXPECT_FALSE(item().iconIsTemplate());

    // The label shows at once, with the ring's time; the item widens 0.1 s later.
    EXPECT_FALSE(item().isTitleHidden());
    EXPECT_EQ(item().title(), "50:00");
    EXPECT_DOUBLE_EQ(item().length(), item().iconWidth());
    clock.advance(0.1);
    EXPECT_DOUBLE_EQ(item().length(), item().titleWidth() + item().iconWidth() + 5);

    clock.advance(0.9);
    EXPECT_EQ(item().title(), "49:59");
    EXPECT_EQ(engine->timeRemaining(), 2999);
    EXPECT_EQ(tickTimers(), 1);
}

TEST_F(TimerEngineTest, EndOfWorkRunsItsStepsInOrder)
{
    auth.user = cloud::AuthUser{"uid-7", QString("ann@example.com"), std::nullopt, std::nullopt};
    defaults->set("isSoundOn_rain", true);
    startTask("Write report");
    log->clear();
    platform::Console::Capture console;

    finishInterval();

    const QStringList expected{"sound Alarm_1",
                               "notify Short break! Stretch, breathe, relax",
                               "addInterval",
                               "intervalAdded",
                               "upload intervals/-auto1",
                               "ambient stop Rain"};
    EXPECT_EQ(*log, expected);
    EXPECT_TRUE(console.contains("Interval synced to the realtime database."));

    // The request that names the next phase.
    ASSERT_EQ(notifications.added.size(), 1u);
    const auto& request = notifications.added.front();
    EXPECT_EQ(request.identifier, "com.yourapp.notification");
    EXPECT_EQ(request.content.title, "Time's Up!");
    EXPECT_TRUE(request.content.sound);
    const auto* trigger = std::get_if<platform::TimeIntervalTrigger>(&request.trigger);
    ASSERT_NE(trigger, nullptr);
    EXPECT_DOUBLE_EQ(trigger->seconds, 5.0);
    EXPECT_FALSE(trigger->repeats);

    // Waiting for the break, paused.
    EXPECT_FALSE(engine->isTicking());
    EXPECT_TRUE(engine->isBreak());
    EXPECT_EQ(engine->intervalCount(), 1);
    EXPECT_EQ(engine->timeRemaining(), 300);
    EXPECT_EQ(engine->initialTimeInterval(), 300);
    EXPECT_EQ(iconName(), "focusicon");
    EXPECT_TRUE(item().isTitleHidden());
    EXPECT_DOUBLE_EQ(item().length(), item().iconWidth());
    EXPECT_EQ(popover().message(), "(Short break! Stretch, breathe, relax)");
    EXPECT_TRUE(popover().isPauseButtonHidden());
    EXPECT_FALSE(popover().isResumeButtonHidden());
    EXPECT_EQ(popover().ring().labelText(), "05:00");
    EXPECT_TRUE(popover().ring().isTimerPaused());
    EXPECT_DOUBLE_EQ(popover().ring().arcFraction(), 0.0);
    EXPECT_EQ(popover().ringView().strokeColor(), Theme::breakIntervalColor());
    const auto rain = audio.player("Rain");
    ASSERT_TRUE(rain);
    EXPECT_FALSE(rain->playing);
    EXPECT_EQ(rain->position, 0);

    ASSERT_EQ(store->intervals.size(), 1u);
    EXPECT_EQ(store->intervals[0].taskId, QString("task-1"));
    EXPECT_EQ(store->intervals[0].taskName, QString("Write report"));
    EXPECT_EQ(store->intervals[0].minutes, 25);
}

TEST_F(TimerEngineTest, EveryFourthWorkIntervalIsFollowedByALongBreak)
{
    startTask("Write report");
    QStringList breaks;
    for (int i = 0; i < 4; ++i) {
        finishInterval(); // work ends
        breaks << popover().message();
        engine->resumeTimer();
        finishInterval(); // break ends, recorded too
        EXPECT_FALSE(engine->isBreak());
        engine->resumeTimer();
    }
    EXPECT_EQ(breaks, QStringList({"(Short break! Stretch, breathe, relax)", "(Short break! Stretch, breathe, relax)",
                                   "(Short break! Stretch, breathe, relax)", "(Long break time. Disconnect and unwind)"}));
    EXPECT_EQ(engine->intervalCount(), 4);
    ASSERT_EQ(store->intervals.size(), 8u);
    for (const auto& interval : store->intervals)
        EXPECT_EQ(interval.minutes, 25);
    EXPECT_EQ(notifications.added.back().content.body, "Focusing on: Write report");

    // The count goes on across tasks, clear and refresh.
    engine->clearInterval();
    engine->refreshInterval();
    startTask("Another task", "task-2");
    finishInterval();
    EXPECT_EQ(engine->intervalCount(), 5);
    EXPECT_EQ(popover().message(), "(Short break! Stretch, breathe, relax)");
}

TEST_F(TimerEngineTest, TickSoundPlaysOnEveryTickIncludingTheLast)
{
    store->settings->work_interval = 1;
    store->settings->isTickSound = true;
    startTask("Short");
    clock.advance(60);
    EXPECT_EQ(audio.sounds.count("clocktick"), 60);
    EXPECT_EQ(audio.sounds.mid(audio.sounds.size() - 2), QStringList({"Alarm_1", "clocktick"}));

    // Without the switch nothing ticks.
    store->settings->isTickSound.reset();
    startTask("Short");
    audio.sounds.clear();
    clock.advance(3);
    EXPECT_TRUE(audio.sounds.isEmpty());
}

TEST_F(TimerEngineTest, PauseAndResumeFreezeAndContinue)
{
    defaults->set("isSoundOn_sea", true);
    startTask("Write report");
    const auto sea = audio.player("Sea");
    ASSERT_TRUE(sea);
    EXPECT_TRUE(sea->playing);
    clock.advance(10.5);

    engine->pauseTimer();
    EXPECT_EQ(engine->pauseCount(), 1);
    EXPECT_FALSE(engine->isTicking());
    EXPECT_TRUE(popover().ring().isTimerPaused());
    EXPECT_TRUE(popover().isPauseButtonHidden());
    EXPECT_FALSE(popover().isResumeButtonHidden());
    EXPECT_FALSE(sea->playing);
    EXPECT_EQ(iconName(), "focusicon_red");
    const QString frozen = popover().ring().labelText();
    const double arc = popover().ring().arcFraction();
    clock.advance(30);
    EXPECT_EQ(popover().ring().labelText(), frozen);
    EXPECT_DOUBLE_EQ(popover().ring().arcFraction(), arc);
    EXPECT_EQ(engine->timeRemaining(), 1490);

    // Pausing within the second discards its fraction each time.
    for (int i = 0; i < 5; ++i) {
        engine->resumeTimer();
        clock.advance(0.9);
        engine->pauseTimer();
    }
    EXPECT_EQ(engine->timeRemaining(), 1490);
    EXPECT_EQ(engine->pauseCount(), 6);

    engine->resumeTimer();
    EXPECT_TRUE(sea->playing);
    EXPECT_FALSE(popover().isPauseButtonHidden());
    clock.advance(2);
    EXPECT_EQ(engine->timeRemaining(), 1488);

    // A click on the item while paused (popover closed) restarts from what remains.
    engine->pauseTimer();
    popover().close();
    engine->statusBarIconClicked();
    EXPECT_EQ(engine->pauseCount(), 0);
    EXPECT_EQ(engine->timeRemaining(), 1488);
    EXPECT_EQ(popoversBuilt, 2);
    EXPECT_EQ(tickTimers(), 1);
}

TEST_F(TimerEngineTest, PausesOfAnIntervalResumedAfterAnEndCarryIntoItsRecord)
{
    store->settings->work_interval = 1;
    store->settings->short_break = 1;
    startTask("Write report");
    engine->pauseTimer();
    engine->resumeTimer();
    finishInterval();
    EXPECT_EQ(store->intervals.back().pauseCount, 1);

    engine->resumeTimer();
    engine->pauseTimer();
    engine->resumeTimer();
    finishInterval();
    EXPECT_EQ(store->intervals.back().pauseCount, 2);
}

TEST_F(TimerEngineTest, ResumingAfterAnEndKeepsTheLabelHiddenUntilTheNextClick)
{
    store->settings->work_interval = 1;
    startTask("Write report");
    finishInterval();
    engine->resumeTimer();
    EXPECT_EQ(iconName(), "focusicon_green");
    clock.advance(3);
    EXPECT_TRUE(item().isTitleHidden());
    EXPECT_EQ(item().title(), "04:57");

    // The click closes the shown popover and changes nothing else.
    engine->statusBarIconClicked();
    EXPECT_FALSE(popover().shown);
    EXPECT_TRUE(engine->isTicking());
    EXPECT_EQ(popoversBuilt, 1);

    engine->statusBarIconClicked();
    EXPECT_EQ(popoversBuilt, 2);
    EXPECT_FALSE(item().isTitleHidden());
    EXPECT_EQ(popover().message(), "(Short break! Stretch, breathe, relax)");
    EXPECT_EQ(popover().ring().labelText(), "04:57");
    EXPECT_NEAR(popover().ring().arcFraction(), 3.0 / 300.0, 1e-9);
}

TEST_F(TimerEngineTest, ClearShowsAFreshWorkIntervalAndRecordsNothing)
{
    defaults->set("isSoundOn_wind", true);
    startTask("Write report");
    clock.advance(65);
    engine->pauseTimer();
    engine->clearInterval();

    EXPECT_FALSE(engine->isTicking());
    EXPECT_FALSE(engine->isBreak());
    EXPECT_EQ(engine->timeRemaining(), 1500);
    EXPECT_EQ(engine->pauseCount(), 1);
    EXPECT_FALSE(item().isTitleHidden());
    EXPECT_EQ(item().title(), "25:00") << "the ring's time, not the cleared count";
    EXPECT_EQ(iconName(), "focusicon");
    EXPECT_EQ(popover().ring().labelText(), "25:00");
    EXPECT_DOUBLE_EQ(popover().ring().arcFraction(), 0.0);
    EXPECT_TRUE(popover().ring().isTimerPaused());
    EXPECT_EQ(popover().message(), "(Focusing on: Write report)");
    EXPECT_TRUE(popover().isPauseButtonHidden());
    EXPECT_FALSE(popover().isResumeButtonHidden());
    EXPECT_FALSE(audio.player("Wind")->playing);
    EXPECT_TRUE(store->intervals.empty());
}

TEST_F(TimerEngineTest, RefreshStartsAFreshIntervalUnlessCancelled)
{
    startTask("Write report");
    clock.advance(30);
    engine->refreshInterval();
    EXPECT_FALSE(engine->isTicking());
    clock.advance(0.2);
    EXPECT_TRUE(engine->isTicking());
    EXPECT_EQ(engine->timeRemaining(), 1500);
    EXPECT_FALSE(popover().isPauseButtonHidden());

    // Two refreshes close together, or a resume right after one: one tick timer.
    engine->refreshInterval();
    clock.advance(0.1);
    engine->refreshInterval();
    engine->resumeTimer();
    clock.advance(0.5);
    EXPECT_EQ(tickTimers(), 1);

    // Pause, clear or a start after a refresh win over its pending resume.
    for (const auto& cancel : std::vector<std::function<void()>>{[&] { engine->pauseTimer(); },
                                                                  [&] { engine->clearInterval(); }}) {
        engine->refreshInterval();
        cancel();
        clock.advance(1);
        EXPECT_FALSE(engine->isTicking());
        EXPECT_EQ(engine->timeRemaining(), 1500);
    }
    engine->refreshInterval();
    engine->startPomodoroTimer();
    const auto builtBefore = popoversBuilt;
    clock.advance(1);
    EXPECT_EQ(tickTimers(), 1);
    EXPECT_EQ(popoversBuilt, builtBefore);
    EXPECT_EQ(engine->timeRemaining(), 1499);
}

TEST_F(TimerEngineTest, SettingsOutsideTheLimitsFallBackToSafeValues)
{
    struct Case
    {
        std::optional<std::int64_t> work, shortBreak, longBreak, after;
        std::int64_t expectWork, expectShort, expectLong, expectAfter;
    };
    const std::vector<Case> cases{
        {0, 0, 0, 0, 25, 5, 15, 4},
        {-3, -1, -20, -4, 25, 5, 15, 4},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt, 25, 5, 15, 4},
        {1, 2, 3, 1, 1, 2, 3, 1},
        {1440, 1441, std::numeric_limits<std::int64_t>::max(), 1000, 1440, 1440, 1440, 1000},
    };
    for (const auto& c : cases) {
        store->settings->work_interval = c.work;
        store->settings->short_break = c.shortBreak;
        store->settings->long_break = c.longBreak;
        store->settings->long_break_after = c.after;
        engine->loadSettings();
        EXPECT_EQ(engine->workInterval(), c.expectWork);
        EXPECT_EQ(engine->shortBreak(), c.expectShort);
        EXPECT_EQ(engine->longBreak(), c.expectLong);
        EXPECT_EQ(engine->longBreakAfter(), c.expectAfter);
        EXPECT_EQ(engine->timeRemaining(), double(c.expectWork * 60));
    }

    // With a long break after every interval the rhythm still works.
    store->settings->work_interval = 1;
    store->settings->long_break_after = 0;
    startTask("Write report");
    finishInterval();
    EXPECT_EQ(popover().message(), "(Short break! Stretch, breathe, relax)");
}

TEST_F(TimerEngineTest, MissingSettingsKeepThePreviousLengths)
{
    store->settings->work_interval = 40;
    startTask("Write report");
    clock.advance(100);
    store->settings.reset();
    platform::Console::Capture console;
    engine->loadSettings();
    EXPECT_EQ(console.lines(), QStringList{"Settings could not be loaded."});
    EXPECT_EQ(engine->workInterval(), 40);
    EXPECT_EQ(engine->timeRemaining(), 2300);
}

TEST_F(TimerEngineTest, TheEndRecordsWhatIsKnownOfTheTask)
{
    store->settings->work_interval = 1;
    auth.user = cloud::AuthUser{"uid-1", std::nullopt, std::nullopt, std::nullopt};

    // Renamed meanwhile: the store's current name.
    startTask("Draft");
    store->putTask("task-1", "Final draft");
    finishInterval();
    EXPECT_EQ(store->intervals.back().taskName, QString("Final draft"));
    EXPECT_EQ(database.writes.back().second["task"].toString(), "Final draft");

    // Deleted meanwhile (or left behind in a store that was switched): what was kept.
    startTask("Gone soon", "task-9");
    store->tasks.erase("task-9");
    finishInterval();
    EXPECT_EQ(store->intervals.back().taskId, QString("task-9"));
    EXPECT_EQ(store->intervals.back().taskName, QString("Gone soon"));
    EXPECT_EQ(database.writes.back().second["task"].toString(), "Gone soon");

    // Started from the status item with no task ever set.
    auto fresh = std::make_unique<PomodoroTimerManager>(engine->environment());
    fresh->setupStatusItem();
    fresh->startPomodoroTimer();
    clock.advance(1500);
    EXPECT_EQ(store->intervals.back().taskId, std::nullopt);
    EXPECT_EQ(store->intervals.back().taskName, QString("Unnamed Task"));
    EXPECT_EQ(database.writes.back().second["task"].toString(), "Unnamed Task");
}

TEST_F(TimerEngineTest, AStartFromTheStatusItemIgnoresTheSettings)
{
    store->settings->work_interval = 50;
    store->settings->isTickSound = true;
    defaults->set("isSoundOn_forest", true);
    engine->statusBarIconClicked();
    EXPECT_EQ(engine->timeRemaining(), 1500);
    EXPECT_EQ(popover().message(), "(Focusing on: Unnamed Task)");
    clock.advance(2);
    EXPECT_TRUE(audio.sounds.isEmpty());
    EXPECT_TRUE(audio.players.empty());
}

TEST_F(TimerEngineTest, AmbientPlayersFollowTheDefaults)
{
    defaults->set("isSoundOn_water_drops", true);
    defaults->set("volume_water_drops", 0.3);
    defaults->set("isSoundOn_thunder", true);
    defaults->set("volume_thunder", 0.0);
    defaults->set("isSoundOn_leaves", true);
    audio.failFiles << "Leaves";
    platform::Console::Capture console;
    engine->loadSettings();

    EXPECT_TRUE(console.contains("Error setting up audio player for Leaves: cannot decode"));
    EXPECT_EQ(engine->audioPlayers().size(), 2u);
    const auto drops = audio.player("Water_Drops");
    const auto thunder = audio.player("ThunderStorm");
    EXPECT_FLOAT_EQ(drops->volume, 0.3f);
    EXPECT_FLOAT_EQ(thunder->volume, 0.5f);
    EXPECT_EQ(drops->loops, -1);
    EXPECT_FALSE(drops->playing);

    // Switched off on the page: gone at the next load, and stopped.
    defaults->set("isSoundOn_thunder", false);
    engine->loadSettings();
    EXPECT_EQ(engine->audioPlayers().count("thunder"), 0u);
    EXPECT_GE(thunder->stops, 1);
    // A reload replaces a player and stops the one it replaces.
    EXPECT_GE(drops->stops, 1);
    EXPECT_NE(audio.player("Water_Drops"), drops);
}

TEST_F(TimerEngineTest, FailuresOfImagesAndNotificationsAreReportedAndTheEndGoesOn)
{
    missingImages << "focusicon_green";
    notifications.failure = QString("The notification service is not running");
    store->settings->work_interval = 1;
    platform::Console::Capture console;
    startTask("Write report");
    finishInterval();
    EXPECT_TRUE(console.contains("The notification service is not running"));
    EXPECT_EQ(store->intervals.size(), 1u);

    engine->resumeTimer();
    EXPECT_TRUE(console.contains("Failed to load image named: focusicon_green"));
    EXPECT_EQ(iconName(), "focusicon");
    EXPECT_TRUE(engine->isTicking());
}

TEST_F(TimerEngineTest, TheStatusItemAndTheRingShowTheSameSecond)
{
    // Read every 0.1 s, across pauses and resumes at any point of a second,
    // a closed and reopened popover, and an interval's end.
    store->settings->work_interval = 1;
    store->settings->short_break = 1;
    startTask("Write report");
    const auto same = [&](const char* when) {
        EXPECT_EQ(item().title(), popover().ring().labelText()) << when << " at " << engine->timeRemaining();
    };
    same("at the start");
    for (int step = 0; step < 25; ++step) {
        clock.advance(0.1);
        same("running");
    }
    clock.advance(0.35);
    engine->pauseTimer();
    same("paused");
    clock.advance(7.3);
    same("paused a while");
    engine->resumeTimer();
    for (int step = 0; step < 30; ++step) {
        clock.advance(0.1);
        same("resumed");
    }
    engine->statusBarIconClicked(); // closes the popover
    clock.advance(4.45);
    engine->statusBarIconClicked(); // a new one
    same("reopened");
    for (int step = 0; step < 15; ++step) {
        clock.advance(0.1);
        same("reopened, running");
    }
    finishInterval();
    same("at the break, prepared");
    engine->resumeTimer();
    clock.advance(2.5);
    same("in the break");
    engine->clearInterval();
    same("cleared");
}

TEST_F(TimerEngineTest, TaskNameRewritesTheMessageLine)
{
    startTask("One");
    engine->setTaskName("Two");
    EXPECT_EQ(popover().message(), "(Focusing on: Two)");
}

TEST_F(TimerEngineTest, StopWritesTheDefaultLabel)
{
    defaults->set("isSoundOn_sea", true);
    startTask("Write report");
    clock.advance(5);
    engine->stopPomodoroTimer();
    EXPECT_FALSE(engine->isTicking());
    EXPECT_EQ(item().title(), "25:00");
    EXPECT_FALSE(audio.player("Sea")->playing);
}

} // namespace
