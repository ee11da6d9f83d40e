// The focus timer's engine bound to the program's real services: the store
// manager, the desktop's notification service, the hosted clients, the system
// clock and audio, and the real popover.

#include "app/MainWindow.h"
#include "cloud/HostedAuth.h"
#include "cloud/RealtimeDatabase.h"
#include "platform/Clock.h"
#include "platform/UserNotificationCenter.h"
#include "services/PomodoroTimerManager.h"
#include "services/RealmTimerStore.h"
#include "ui/timer/TimerPopover.h"

#include <QApplication>

PomodoroTimerManager& PomodoroTimerManager::shared()
{
    static PomodoroTimerManager* instance = [] {
        Environment env;
        env.store = std::make_shared<RealmTimerStore>();
        env.clock = &platform::Clock::system();
        env.userNotifications = []() -> platform::UserNotificationCenter& {
            return platform::UserNotificationCenter::current();
        };
        env.auth = []() -> cloud::HostedAuth& { return cloud::HostedAuth::auth(); };
        env.database = []() -> cloud::RealtimeDatabase& { return cloud::RealtimeDatabase::database(); };
        // The popover opens over the main window, whichever carrier shows the item.
        env.makePopover = TimerPopover::factory(platform::Clock::system(), []() -> QWidget* {
            for (QWidget* window : QApplication::topLevelWidgets()) {
                if (auto* main = qobject_cast<MainWindow*>(window))
                    return main;
            }
            return nullptr;
        });
        // Kept for the life of the process: its status item and popover must not
        // be torn down in static destruction after the application object.
        return new PomodoroTimerManager(std::move(env));
    }();
    return *instance;
}
