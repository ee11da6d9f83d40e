#pragma once

#include "services/PomodoroTimerManager.h"

#include "support/ManualClock.h"
#include "support/TimerFakes.h"
#include "platform/NotificationCenter.h"
#include "platform/StatusItem.h"
#include "platform/UserDefaults.h"
#include "services/NotificationNames.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

// An engine with a real status item and fakes for everything outside it.
class TimerEngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        defaults = std::make_unique<platform::UserDefaults>(dir.filePath("defaults.conf"));
        PomodoroTimerManager::Environment env;
        env.store = store;
        env.clock = &clock;
        env.audio = &audio;
        env.defaults = defaults.get();
        env.notificationCenter = &center;
        env.userNotifications = [this]() -> platform::UserNotificationCenter& { return notifications; };
        env.auth = [this]() -> cloud::HostedAuth& { return auth; };
        env.database = [this]() -> cloud::RealtimeDatabase& { return database; };
        env.makePopover = [this](const TimerPopoverActions& actions) -> std::unique_ptr<TimerPopoverView> {
            ++popoversBuilt;
            return std::make_unique<FakePopover>(actions, clock);
        };
        env.imageNamed = [this](const QString& name) -> std::optional<QImage> {
            if (missingImages.contains(name))
                return std::nullopt;
            QImage image(18, 18, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::black);
            image.setText("name", name);
            return image;
        };
        engine = std::make_unique<PomodoroTimerManager>(env);
        engine->setupStatusItem();
        addedToken = center.addObserver(NotificationNames::intervalAdded, [this](const QVariant& object) {
            log->append("intervalAdded");
            EXPECT_FALSE(object.isValid());
        });
    }

    // What a task row's play button does.
    void startTask(const QString& name, const QString& oldId = "task-1")
    {
        store->putTask(oldId, name);
        QMTask task;
        task.oldId = oldId;
        task.name = name;
        engine->loadSettings();
        engine->setIsBreak(false);
        engine->setTaskName(name);
        engine->setTask(task);
        engine->startPomodoroTimer();
    }

    FakePopover& popover() { return *static_cast<FakePopover*>(engine->popover()); }
    platform::StatusItem& item() { return *engine->statusBarItem(); }
    QString iconName() { return item().icon().text("name"); }
    int tickTimers() { return clock.activeTimers(1000ms); }

    // Runs the current interval to its end.
    void finishInterval() { clock.advance(engine->timeRemaining()); }

    QTemporaryDir dir;
    EventLog log = makeEventLog();
    ManualClock clock;
    std::shared_ptr<FakeTimerStore> store = std::make_shared<FakeTimerStore>(log);
    FakeUserNotifications notifications{log};
    FakeAuth auth;
    FakeDatabase database{log};
    FakeAudio audio{log};
    platform::NotificationCenter center;
    std::unique_ptr<platform::UserDefaults> defaults;
    QStringList missingImages;
    int popoversBuilt = 0;
    std::unique_ptr<PomodoroTimerManager> engine;
    platform::NotificationCenter::Token addedToken;
};
