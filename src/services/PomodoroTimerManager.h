#pragma once

#include "models/QMTask.h"
#include "platform/Clock.h"
#include "services/TimerViews.h"

#include <QDateTime>
#include <QImage>
#include <QJsonObject>
#include <QString>
#include <QTimeZone>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class TimerStore;

namespace platform {
class Audio;
class AudioPlayer;
class NotificationCenter;
class StatusItem;
class UserDefaults;
class UserNotificationCenter;
} // namespace platform

namespace cloud {
class HostedAuth;
class RealtimeDatabase;
} // namespace cloud

// The focus-timer engine. It counts a work interval or a break down second by
// second, switches between work and short or long breaks, and at the end of
// every interval plays the alarm, prepares the next interval paused, schedules
// a user notification naming the next phase, records the interval, announces
// it, uploads it and stops the ambient players. It owns the status item and
// the popover with the countdown ring, which it reaches through small view
// interfaces; everything outside the process (store, clock, audio, user
// notifications, hosted services) comes in through `Environment`.
class PomodoroTimerManager
{
public:
    // Where the engine reaches the world outside it.
    struct Environment
    {
        std::shared_ptr<TimerStore> store;
        platform::Clock* clock = nullptr;
        platform::Audio* audio = nullptr;
        platform::UserDefaults* defaults = nullptr;
        platform::NotificationCenter* notificationCenter = nullptr;
        std::function<platform::UserNotificationCenter&()> userNotifications;
        std::function<cloud::HostedAuth&()> auth;
        std::function<cloud::RealtimeDatabase&()> database;
        std::function<std::unique_ptr<platform::StatusItem>()> makeStatusItem;
        TimerPopoverFactory makePopover;
        // A bundle image by name, drawn for the status bar; nothing when missing.
        std::function<std::optional<QImage>(const QString& name)> imageNamed;
        // The time zone the upload's local texts are written in.
        std::function<QTimeZone()> timeZone;
    };

    // The timed task, kept by value: the record itself may be deleted or belong
    // to a store that was closed by the time the interval ends.
    struct TimedTask
    {
        std::optional<QString> oldId;
        std::optional<QString> name;
    };

    // Lengths in minutes are read from the settings within these bounds; values
    // below 1 count as absent, longer ones as a whole day.
    static constexpr std::int64_t maximumMinutes = 1440;

    // The one engine of the process, made on first use with the program's
    // real services (bound in the application's wiring).
    static PomodoroTimerManager& shared();

    explicit PomodoroTimerManager(Environment environment);
    ~PomodoroTimerManager();
    PomodoroTimerManager(const PomodoroTimerManager&) = delete;
    PomodoroTimerManager& operator=(const PomodoroTimerManager&) = delete;

    // --- Operations --------------------------------------------------------
    // Reads lengths, the tick switch and the ambient players from the settings.
    void loadSettings();
    // Rebuilds the ambient players from the user defaults.
    void setupAmbientSounds();
    // Shows or hides the status item's label as `shouldShowTimer` says and sets its length.
    void updateStatusItemLayout();
    // Makes the status item (once, at start-up).
    void setupStatusItem();
    // A click on the status item: closes the popover when shown, else starts.
    void statusBarIconClicked();
    // Starts (or restarts) the countdown from the time that remains.
    void startPomodoroTimer();
    void stopPomodoroTimer();
    void startBreak();
    void startWork();
    void intervalFinished();
    // One tick of the 1-second timer.
    void updateTimer();
    // Writes the time left into the status item's label and the ring's; true at the end.
    bool updateLabel();
    void prepareNextInterval();
    void setStatusIcon(bool plain);
    void setBreakColors();
    void setWorkColors();
    void buildPopover();
    void pauseTimer();
    void resumeTimer();
    void clearInterval();
    void refreshInterval();
    void stopAmbientPlayers();

    // --- State ---------------------------------------------------------------
    double timeRemaining() const { return m_timeRemaining; }
    double initialTimeInterval() const { return m_initialTimeInterval; }
    bool isBreak() const { return m_isBreak; }
    // A plain store (what a task row does before a start): colours and message stay.
    void setIsBreak(bool isBreak) { m_isBreak = isBreak; }
    std::int64_t intervalCount() const { return m_intervalCount; }
    std::int64_t pauseCount() const { return m_pauseCount; }
    const QString& taskName() const { return m_taskName; }
    // Also rewrites the popover's message line when a popover was built.
    void setTaskName(const QString& name);
    const std::optional<TimedTask>& task() const { return m_task; }
    void setTask(const std::optional<QMTask>& task);
    std::int64_t workInterval() const { return m_workInterval; }
    std::int64_t shortBreak() const { return m_shortBreak; }
    std::int64_t longBreak() const { return m_longBreak; }
    std::int64_t longBreakAfter() const { return m_longBreakAfter; }
    bool isTickSound() const { return m_isTickSound; }
    bool shouldShowTimer() const { return m_shouldShowTimer; }
    // Whether the 1-second tick timer is scheduled.
    bool isTicking() const { return static_cast<bool>(m_pomodoroTimer); }
    platform::StatusItem* statusBarItem() const { return m_statusBarItem.get(); }
    TimerPopoverView* popover() const { return m_popover.get(); }
    CountdownRing* progressIndicatorView() const { return m_popover ? &m_popover->ring() : nullptr; }
    const std::map<QString, std::unique_ptr<platform::AudioPlayer>>& audioPlayers() const { return m_audioPlayers; }
    const Environment& environment() const { return m_env; }

    // The task as the store holds it now (looked up again by `oldId`), else what is known of it.
    TimedTask currentTask() const;

private:
    void stopTickTimer();
    void scheduleTickTimer();
    void cancelPendingResume();
    void setMessage(const QString& text);
    void prepareRing(double seconds);
    void writeTitle(double seconds);
    void playAmbientPlayers();
    void pauseAmbientPlayers();

    Environment m_env;

    std::unique_ptr<TimerPopoverView> m_popover;
    std::unique_ptr<platform::StatusItem> m_statusBarItem;
    std::unique_ptr<platform::Clock::Timer> m_pomodoroTimer;
    std::unique_ptr<platform::Clock::Timer> m_pendingResume;
    std::unique_ptr<platform::Clock::Timer> m_pendingLayout;
    double m_timeRemaining = 1500;
    bool m_isBreak = false;
    std::int64_t m_intervalCount = 0;
    std::int64_t m_pauseCount = 0;
    std::map<QString, std::unique_ptr<platform::AudioPlayer>> m_audioPlayers;
    double m_initialTimeInterval = 1500;
    QString m_taskName = QStringLiteral("Unnamed Task");
    std::optional<TimedTask> m_task;
    std::int64_t m_workInterval = 25;
    std::int64_t m_shortBreak = 5;
    std::int64_t m_longBreak = 15;
    std::int64_t m_longBreakAfter = 4;
    bool m_isTickSound = false;
    bool m_shouldShowTimer = true;
};

// Schedules the "Time's Up!" user notification with the body, 5 s from now,
// under the one identifier every phase uses.
void sendPhaseNotification(platform::UserNotificationCenter& center, const QString& body);

// What the interval upload writes, taken from one reading of the clock.
struct IntervalUploadFacts
{
    QString taskName;
    QString userId;
    QDateTime now;
    QTimeZone zone;
    std::int64_t workInterval = 0;
    bool isDisplayLeaderboard = true;
    std::int64_t clickPause = 0;
};
// The record the upload writes under "intervals".
QJsonObject intervalUploadRecord(const IntervalUploadFacts& facts);

// Writes the engine's finished interval to the hosted realtime database when
// a user is signed in; reports only by printing.
void uploadInterval(std::int64_t clickPause, PomodoroTimerManager& engine);
