/*
 * Runs the work and break countdown behind the status item and its popover. A one-second tick
 * lowers m_timeRemaining; when it reaches zero, intervalFinished switches the phase, loads the
 * next length, leaves it waiting for a resume or a click, and then stores and uploads the
 * interval. The phase flag m_isBreak, m_timeRemaining and m_intervalCount are shared by nearly
 * every step, so the order of calls inside the methods matters. Without a status item the
 * countdown still runs, but startPomodoroTimer builds no popover.
 */
#include "services/PomodoroTimerManager.h"

#include "cloud/HostedAuth.h"
#include "cloud/RealtimeDatabase.h"
#include "platform/AudioPlayer.h"
#include "platform/Bundle.h"
#include "platform/Console.h"
#include "platform/Images.h"
#include "platform/NotificationCenter.h"
#include "platform/StatusItem.h"
#include "platform/UserDefaults.h"
#include "platform/UserNotificationCenter.h"
#include "services/NotificationNames.h"
#include "services/SoundList.h"
#include "services/Theme.h"
#include "services/TimerStore.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <cmath>
#include <stdexcept>

using platform::Console::print;
using namespace std::chrono_literals;

namespace {

const QString kPhaseNotificationIdentifier = QStringLiteral("com.yourapp.notification");
const QString kShortBreakText = QStringLiteral("Short break! Stretch, breathe, relax");
const QString kLongBreakText = QStringLiteral("Long break time. Disconnect and unwind");

QString focusText(const QString& taskName)
{
    return "Focusing on: " + taskName;
}

QString inParentheses(const QString& text)
{
    return "(" + text + ")";
}

// A length in minutes from the settings: absent or below 1 gives the default,
// more than a day is held to a day (minutes times 60 must stay exact).
std::int64_t minutesSetting(const std::optional<std::int64_t>& value, std::int64_t fallback)
{
    // An absent value, 0 or a negative number counts as not set, so a stored work length of 0
    // gives 25 minutes rather than an interval that ends on its first tick.
    if (!value || *value < 1)
        return fallback;
    return std::min(*value, PomodoroTimerManager::maximumMinutes);
}

} // namespace

// Announces the phase that is about to begin.
void sendPhaseNotification(platform::UserNotificationCenter& center, const QString& body)
{
    platform::NotificationRequest request;
    request.identifier = kPhaseNotificationIdentifier;
    request.content.title = QCoreApplication::translate("Localizable", "Time's Up!");
    // The whole body serves as the lookup key. Qt returns the source text when it finds no
    // translation, so a text with a task name inside still appears as written.
    request.content.body = QCoreApplication::translate("Localizable", body.toUtf8().constData());
    request.content.sound = true;
    // Five seconds after the request, without repeating.
    request.trigger = platform::TimeIntervalTrigger{5.0, false};
    center.add(request, [](std::optional<QString> error) {
        if (error)
            print(*error);
    });
}

// The store and the three client accessors have no default, so their absence is an error here
// rather than a crash later. Other members get the system implementation if unset. makePopover is
// not filled in: buildPopover accepts that it is missing.
PomodoroTimerManager::PomodoroTimerManager(Environment environment) : m_env(std::move(environment))
{
    if (!m_env.store || !m_env.userNotifications || !m_env.auth || !m_env.database)
        throw std::invalid_argument("PomodoroTimerManager needs a store, user notifications and the hosted clients");
    if (!m_env.clock)
        m_env.clock = &platform::Clock::system();
    if (!m_env.audio)
        m_env.audio = &platform::Audio::system();
    if (!m_env.defaults)
        m_env.defaults = &platform::UserDefaults::standard();
    if (!m_env.notificationCenter)
        m_env.notificationCenter = &platform::NotificationCenter::defaultCenter();
    if (!m_env.makeStatusItem)
        m_env.makeStatusItem = [] { return std::make_unique<platform::StatusItem>(); };
    if (!m_env.imageNamed)
        // Drawn large: the desktop may show the icon at up to 48 pixels.
        m_env.imageNamed = [](const QString& name) { return platform::Images::named(name, QSize(), 4.0); };
    if (!m_env.timeZone)
        m_env.timeZone = [] { return QTimeZone::systemTimeZone(); };
}

// The pending calls and the tick go first because their callbacks use this object or its status
// item. The popover follows, since its actions also capture this.
PomodoroTimerManager::~PomodoroTimerManager()
{
    m_pendingResume.reset();
    m_pendingLayout.reset();
    m_pomodoroTimer.reset();
    m_popover.reset();
}

// Sets a fresh work length as the current countdown. If the settings cannot be fetched, the
// earlier lengths, tick choice and players all stay as they were.
void PomodoroTimerManager::loadSettings()
{
    const std::optional<QMSettings> settings = m_env.store->fetchSettings();
    if (!settings) {
        print("Settings could not be loaded.");
        return;
    }
    m_workInterval = minutesSetting(settings->work_interval, 25);
    m_shortBreak = minutesSetting(settings->short_break, 5);
    m_longBreak = minutesSetting(settings->long_break, 15);
    // The long-break rule divides by this: it must be at least 1.
    m_longBreakAfter = settings->long_break_after && *settings->long_break_after >= 1 ? *settings->long_break_after : 4;
    // Both values are in seconds and start out equal, so the ring begins full: 25 minutes gives
    // 1500 left of 1500.
    m_initialTimeInterval = m_timeRemaining = double(m_workInterval * 60);
    updateStatusItemLayout();
    m_isTickSound = m_env.store->boolSetting("isTickSound").value_or(false);
    setupAmbientSounds();
}

// Brings m_audioPlayers into line with the user's sound choices and can be called again after they
// change. It only prepares players; playAmbientPlayers starts them.
void PomodoroTimerManager::setupAmbientSounds()
{
    for (const auto& sound : SoundList::soundList) {
        const QString key = QString::fromLatin1(sound.key);
        const QString file = QString::fromLatin1(sound.file);
        // A sound switched off must be stopped before its player is dropped from the map, or later
        // stop and pause calls could no longer reach it.
        if (!m_env.defaults->boolValue(SoundList::isSoundOnKey(key))) {
            if (auto it = m_audioPlayers.find(key); it != m_audioPlayers.end()) {
                it->second->stop();
                m_audioPlayers.erase(it);
            }
            continue;
        }
        const QString path = platform::Bundle::resourcePath("sounds/" + file + ".mp3");
        // A missing file or a failed player skips this sound alone; a player already held under
        // the key stays in place.
        if (path.isEmpty())
            continue;
        QString error;
        std::unique_ptr<platform::AudioPlayer> player = m_env.audio->makePlayer(path, &error);
        if (!player) {
            print("Error setting up audio player for " + file + ": " + error);
            continue;
        }
        player->setNumberOfLoops(-1);
        player->setVolume(SoundList::effectiveVolume(m_env.defaults->doubleValue(SoundList::volumeKey(key))));
        player->prepareToPlay();
        // On a repeated call the slot still holds the earlier player, which is stopped before the
        // new one replaces it so that the two do not sound together.
        auto& slot = m_audioPlayers[key];
        if (slot)
            slot->stop();
        slot = std::move(player);
    }
}

void PomodoroTimerManager::stopAmbientPlayers()
{
    for (auto& [key, player] : m_audioPlayers) {
        player->stop();
        // Rewinding makes the next play begin at the start of the sound, whereas
        // pauseAmbientPlayers keeps the position.
        player->setCurrentTime(0);
    }
}

void PomodoroTimerManager::playAmbientPlayers()
{
    for (auto& [key, player] : m_audioPlayers)
        player->play();
}

void PomodoroTimerManager::pauseAmbientPlayers()
{
    for (auto& [key, player] : m_audioPlayers)
        player->pause();
}

// Widens the status item to hold the time, or narrows it to the icon, according to
// m_shouldShowTimer.
void PomodoroTimerManager::updateStatusItemLayout()
{
    platform::StatusItem* item = m_statusBarItem.get();
    if (!item)
        return;
    if (m_shouldShowTimer) {
        item->setTitleHidden(false);
        // The width is measured when the delayed call runs, so it fits the title shown by then.
        // The raw item pointer holds because setupStatusItem never replaces an existing item and
        // the destructor drops this call first.
        m_pendingLayout = m_env.clock->schedule(100ms, false, [item] {
            item->setLength(item->titleWidth() + item->iconWidth() + platform::StatusItem::iconLabelGap);
        });
    } else {
        // A widening still on its way must not undo the narrowing.
        m_pendingLayout.reset();
        item->setTitleHidden(true);
        item->setLength(item->iconWidth());
    }
}

// Creates the item once; further calls do nothing. The title stays hidden until a start sets
// m_shouldShowTimer.
void PomodoroTimerManager::setupStatusItem()
{
    if (m_statusBarItem)
        return;
    m_statusBarItem = m_env.makeStatusItem();
    platform::StatusItem* item = m_statusBarItem.get();
    if (std::optional<QImage> icon = m_env.imageNamed("focusicon"))
        item->setIcon(*icon, true);
    else
        print("Failed to load image named: focusicon");
    QFont font = QGuiApplication::font();
    font.setPixelSize(14);
    item->setTitleFont(font);
    item->fitTitle("25:00");
    item->setTitleHidden(true);
    item->setLength(item->iconWidth());
    item->setAction([this] { statusBarIconClicked(); });
}

// With the popover open, a click only closes it and the countdown goes on. The next click starts
// again from m_timeRemaining, which is not reset: with 1200 seconds left, a new popover opens at
// 1200.
void PomodoroTimerManager::statusBarIconClicked()
{
    if (m_popover && m_popover->isShown()) {
        m_popover->close();
        return;
    }
    startPomodoroTimer();
}

void PomodoroTimerManager::stopTickTimer()
{
    m_pomodoroTimer.reset();
}

// Drops the running tick before making a new one, so repeated starts never count two seconds per
// second. The first tick comes a full second later.
void PomodoroTimerManager::scheduleTickTimer()
{
    stopTickTimer();
    m_pomodoroTimer = m_env.clock->schedule(1000ms, true, [this] { updateTimer(); });
}

// Drops the delayed resume set by refreshInterval, which would otherwise restart a countdown that
// was paused, cleared or stopped in the meantime.
void PomodoroTimerManager::cancelPendingResume()
{
    m_pendingResume.reset();
}

// Starts or continues the current phase from m_timeRemaining and counts pauses from zero again.
void PomodoroTimerManager::startPomodoroTimer()
{
    cancelPendingResume();
    m_pauseCount = 0;
    scheduleTickTimer();
    if (m_statusBarItem) {
        // The popover must exist before the colors and message are set, since both go to the
        // current popover.
        buildPopover();
        writeTitle(m_timeRemaining);
        m_shouldShowTimer = true;
        updateStatusItemLayout();
        setStatusIcon(false);
        if (m_isBreak) {
            setBreakColors();
            // startBreak has already counted the finished work interval, so the same remainder
            // test names the same kind of break here.
            setMessage(inParentheses(m_intervalCount % m_longBreakAfter != 0 ? kShortBreakText : kLongBreakText));
        } else {
            setWorkColors();
            setMessage(inParentheses(focusText(m_taskName)));
        }
    }
    playAmbientPlayers();
}

// Leaves m_timeRemaining and the phase untouched, so a later start carries on from them.
void PomodoroTimerManager::stopPomodoroTimer()
{
    cancelPendingResume();
    stopTickTimer();
    if (m_statusBarItem)
        m_statusBarItem->setTitle("25:00");
    stopAmbientPlayers();
}

// One tick. From 1 second left it reaches 0 and ends the interval, so a 25-minute length takes
// 1500 ticks.
void PomodoroTimerManager::updateTimer()
{
    m_timeRemaining -= 1;
    if (updateLabel())
        intervalFinished();
    if (m_isTickSound)
        m_env.audio->playSound("clocktick");
}

// Answers whether the interval is over. In that case it draws nothing, because prepareNextInterval
// then writes the next length.
bool PomodoroTimerManager::updateLabel()
{
    const auto s = static_cast<std::int64_t>(m_timeRemaining);
    // "0 or less": a length that started at 0 must end, not count down for ever.
    if (s <= 0)
        return true;
    writeTitle(double(s));
    if (CountdownRing* ring = progressIndicatorView())
        ring->showSecondsLeft(double(s));
    return false;
}

void PomodoroTimerManager::writeTitle(double seconds)
{
    // The status item and the ring show one second, counted here, so they never disagree.
    if (m_statusBarItem)
        m_statusBarItem->setTitle(formatTime(seconds));
}

// Closes the interval that ran out and sets up the next one without starting it. The tick stops
// first, so the new length is not counted down until the user resumes.
void PomodoroTimerManager::intervalFinished()
{
    m_shouldShowTimer = false;
    stopTickTimer();
    m_env.audio->playSound("Alarm_1");
    setStatusIcon(true);
    // Each branch sets m_timeRemaining to the new length and flips m_isBreak. prepareNextInterval
    // reads that length, so it has to come after.
    if (m_isBreak)
        startWork();
    else
        startBreak();
    prepareNextInterval();

    const TimedTask known = currentTask();
    QMTask record;
    if (known.oldId) {
        // The stored task is the base, so its other fields are kept; only the identifier and name
        // are set again below. Without a stored task the record carries just those two.
        if (std::optional<QMTask> stored = m_env.store->task(*known.oldId))
            record = *stored;
    }
    record.oldId = known.oldId;
    record.name = known.name;
    m_env.store->addInterval(record, m_workInterval, m_pauseCount);

    // Posted after the store call, so that listeners are told once the interval has been handed
    // over.
    m_env.notificationCenter->post(NotificationNames::intervalAdded);
    uploadInterval(0, *this);
    stopAmbientPlayers();
}

// Finds the name in order: the store's current one, which picks up a rename during the countdown,
// then the one copied by setTask, then m_taskName.
PomodoroTimerManager::TimedTask PomodoroTimerManager::currentTask() const
{
    if (!m_task)
        return TimedTask{std::nullopt, m_taskName};
    TimedTask known = *m_task;
    if (known.oldId) {
        if (std::optional<QMTask> stored = m_env.store->task(*known.oldId))
            known.name = stored->name;
    }
    if (!known.name)
        known.name = m_taskName;
    return known;
}

void PomodoroTimerManager::startBreak()
{
    m_intervalCount += 1;
    // Every m_longBreakAfter-th work interval earns the long break. With 4, counts 1, 2 and 3 give
    // a short break and 4 a long one.
    if (m_intervalCount % m_longBreakAfter != 0) {
        m_timeRemaining = double(m_shortBreak * 60);
        setMessage(inParentheses(kShortBreakText));
        sendPhaseNotification(m_env.userNotifications(), kShortBreakText);
    } else {
        m_timeRemaining = double(m_longBreak * 60);
        setMessage(inParentheses(kLongBreakText));
        sendPhaseNotification(m_env.userNotifications(), kLongBreakText);
    }
    setBreakColors();
}

void PomodoroTimerManager::startWork()
{
    m_timeRemaining = double(m_workInterval * 60);
    setMessage(inParentheses(focusText(m_taskName)));
    sendPhaseNotification(m_env.userNotifications(), focusText(m_taskName));
    setWorkColors();
}

void PomodoroTimerManager::prepareRing(double seconds)
{
    writeTitle(seconds);
    if (CountdownRing* ring = progressIndicatorView()) {
        ring->resetCountdown();
        ring->showPrepared(seconds);
    }
}

// Shows the new length as a full, waiting countdown, with resume offered instead of pause.
void PomodoroTimerManager::prepareNextInterval()
{
    // Kept as the ring's total, so a popover built by the next start measures against this phase's
    // length.
    m_initialTimeInterval = m_timeRemaining;
    updateStatusItemLayout();
    prepareRing(m_timeRemaining);
    if (m_popover) {
        m_popover->setPauseButtonHidden(true);
        m_popover->setResumeButtonHidden(false);
    }
}

// Counts the pause and holds everything in place, including the position of the ambient sounds.
void PomodoroTimerManager::pauseTimer()
{
    cancelPendingResume();
    m_pauseCount += 1;
    stopTickTimer();
    if (CountdownRing* ring = progressIndicatorView(); ring && !ring->isTimerPaused())
        ring->pauseCountdown();
    if (m_popover) {
        m_popover->setPauseButtonHidden(true);
        m_popover->setResumeButtonHidden(false);
    }
    pauseAmbientPlayers();
}

void PomodoroTimerManager::resumeTimer()
{
    // Nothing is left to count at zero, and a tick from there would end an interval at once.
    if (m_timeRemaining <= 0)
        return;
    scheduleTickTimer();
    if (CountdownRing* ring = progressIndicatorView())
        ring->resumeCountdown();
    if (m_popover) {
        m_popover->setPauseButtonHidden(false);
        m_popover->setResumeButtonHidden(true);
    }
    setStatusIcon(false);
    playAmbientPlayers();
}

// Returns to a full, stopped work interval, even from a break. m_intervalCount is kept, so the
// rhythm of long breaks goes on.
void PomodoroTimerManager::clearInterval()
{
    cancelPendingResume();
    stopTickTimer();
    m_initialTimeInterval = m_timeRemaining = double(m_workInterval * 60);
    updateStatusItemLayout();
    m_isBreak = false;
    prepareRing(m_timeRemaining);
    setWorkColors();
    setStatusIcon(true);
    setMessage(inParentheses(focusText(m_taskName)));
    if (m_popover) {
        m_popover->setPauseButtonHidden(true);
        m_popover->setResumeButtonHidden(false);
    }
    stopAmbientPlayers();
}

void PomodoroTimerManager::refreshInterval()
{
    clearInterval();
    // Restarts shortly after the reset. clearInterval has already dropped an earlier pending
    // resume, so two quick refreshes lead to one restart.
    m_pendingResume = m_env.clock->schedule(200ms, false, [this] { resumeTimer(); });
}

void PomodoroTimerManager::setStatusIcon(bool plain)
{
    // The colored icon depends on m_isBreak, so the phase must be right before this is called with
    // false. A missing image leaves the present icon.
    const QString name = plain ? QStringLiteral("focusicon")
                               : (m_isBreak ? QStringLiteral("focusicon_green") : QStringLiteral("focusicon_red"));
    const std::optional<QImage> image = m_env.imageNamed(name);
    if (!image) {
        print("Failed to load image named: " + name);
        return;
    }
    if (m_statusBarItem)
        m_statusBarItem->setIcon(*image, plain);
}

// Besides coloring the ring, this is where the phase becomes a break, even when there is no ring
// to color.
void PomodoroTimerManager::setBreakColors()
{
    if (CountdownRing* ring = progressIndicatorView()) {
        ring->setStrokeColor(Theme::breakIntervalColor());
        ring->setTextColor(Theme::breakIntervalColor());
    }
    m_isBreak = true;
}

// The counterpart of setBreakColors: it also marks the phase as work.
void PomodoroTimerManager::setWorkColors()
{
    if (CountdownRing* ring = progressIndicatorView()) {
        ring->setStrokeColor(Theme::workIntervalColor());
        ring->setTextColor(Theme::workIntervalColor());
    }
    m_isBreak = false;
}

// Builds a new popover for each start, wired to this object's buttons. The factory must return a
// popover, as it is used at once.
void PomodoroTimerManager::buildPopover()
{
    if (!m_env.makePopover)
        return;
    TimerPopoverActions actions;
    actions.refresh = [this] { refreshInterval(); };
    actions.pause = [this] { pauseTimer(); };
    actions.resume = [this] { resumeTimer(); };
    actions.clear = [this] { clearInterval(); };
    std::unique_ptr<TimerPopoverView> popover = m_env.makePopover(actions);
    // Time left and total differ when a start continues a countdown: 1200 of 1500 seconds shows a
    // ring partly run down.
    popover->ring().setTimeLeft(m_timeRemaining);
    popover->ring().setTotalTime(m_initialTimeInterval);
    popover->setMessage(inParentheses(focusText(m_taskName)));
    popover->setPauseButtonHidden(false);
    popover->setResumeButtonHidden(true);
    // The popover of the previous start goes away with its ring and refresh timer.
    m_popover = std::move(popover);
    m_popover->show(m_statusBarItem ? m_statusBarItem->buttonGeometry() : std::nullopt);
}

void PomodoroTimerManager::setMessage(const QString& text)
{
    if (m_popover)
        m_popover->setMessage(text);
}

void PomodoroTimerManager::setTaskName(const QString& name)
{
    m_taskName = name;
    setMessage(inParentheses(focusText(name)));
}

// Copies only the identifier and name, which currentTask completes from the store. Passing no task
// makes currentTask fall back to m_taskName.
void PomodoroTimerManager::setTask(const std::optional<QMTask>& task)
{
    if (!task) {
        m_task.reset();
        return;
    }
    m_task = TimedTask{task->oldId, task->name};
}

// --- The interval upload -----------------------------------------------------

QJsonObject intervalUploadRecord(const IntervalUploadFacts& facts)
{
    const QDateTime local = facts.now.toTimeZone(facts.zone);
    // Both texts and the offset come from the same instant; the texts use the
    // Gregorian calendar and ASCII digits whatever the user's locale.
    QJsonObject record;
    record.insert("task", facts.taskName);
    record.insert("user_id", facts.userId);
    // Milliseconds since the epoch, sent as text rather than as a number.
    record.insert("timestamp", QString::number(facts.now.toMSecsSinceEpoch()));
    record.insert("local_time", local.toString(QStringLiteral("dd/MM/yyyy")));
    record.insert("local_date", local.toString(QStringLiteral("HH:mm")));
    record.insert("local_zone", QString::fromUtf8(facts.zone.id()));
    record.insert("working_interval", qint64(facts.workInterval));
    // Hours, with fractions, as valid at that instant including daylight saving: 19800 seconds
    // becomes 5.5.
    record.insert("utc_offset", double(facts.zone.offsetFromUtc(facts.now)) / 3600.0);
    record.insert("isDisplayLeaderboard", facts.isDisplayLeaderboard);
    record.insert("click_pause", qint64(facts.clickPause));
    return record;
}

// Sends one record for the signed-in user; with nobody signed in it prints a message and sends
// nothing. A failed write is only printed, and the callback captures nothing, so it does not
// depend on the engine still existing.
void uploadInterval(std::int64_t clickPause, PomodoroTimerManager& engine)
{
    const PomodoroTimerManager::Environment& env = engine.environment();
    const std::optional<bool> submit = env.store->boolSetting("isSubmitLeaderboard");
    const std::optional<cloud::AuthUser> user = env.auth().currentUser();
    if (!user) {
        print("No user is currently logged in.");
        return;
    }
    IntervalUploadFacts facts;
    facts.userId = user->uid;
    // The clock is read once, so all time fields of the record describe the same moment.
    facts.now = env.clock->now();
    facts.zone = env.timeZone();
    facts.taskName = engine.currentTask().name.value_or(engine.taskName());
    facts.workInterval = engine.workInterval();
    // A user who never made the choice counts as taking part.
    facts.isDisplayLeaderboard = submit.value_or(true);
    facts.clickPause = clickPause;

    // A new child key for each upload keeps earlier intervals from being overwritten.
    const cloud::DatabaseReference reference = env.database().reference().child("intervals").childByAutoId();
    reference.setValue(intervalUploadRecord(facts), [](std::optional<QString> error) {
        if (error)
            print("Data could not be saved: " + *error);
        else
            print("Interval synced to the realtime database.");
    });
}
