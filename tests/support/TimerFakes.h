/*
 * Implements the timer's interfaces in memory, so a test can preset the answers in public fields
 * and read back the recorded calls. Completions run inside the call that receives them, before it
 * returns, so no event loop is needed for them. Give the store, notifications, database and audio
 * the same EventLog, and their entries stand in one list in the order the calls were made.
 * FakeAudio passes its log on to the players it makes and keeps each player's state, so that both
 * outlive the player.
 */
#pragma once

// Stand-ins for what the focus timer reaches outside itself: the store, the
// user notifications, the hosted clients, audio and the popover. Each writes
// what it was asked into a shared event log so tests can check the order.

#include "cloud/HostedAuth.h"
#include "cloud/RealtimeDatabase.h"
#include "platform/AudioPlayer.h"
#include "platform/UserNotificationCenter.h"
#include "ui/timer/ProgressIndicatorView.h"
#include "services/TimerStore.h"
#include "services/TimerViews.h"

#include <QFileInfo>
#include <QJsonObject>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>
#include <vector>

using EventLog = std::shared_ptr<QStringList>;

inline EventLog makeEventLog()
{
    return std::make_shared<QStringList>();
}

// One addInterval call, with the task's id and name as they were at that moment.
struct RecordedInterval
{
    std::optional<QString> taskId;
    std::optional<QString> taskName;
    std::int64_t minutes = 0;
    std::int64_t pauseCount = 0;
};

class FakeTimerStore final : public TimerStore
{
public:
    // The store starts with usable settings and no tasks. Resetting `settings` makes fetchSettings
    // and boolSetting both answer nullopt, as for a store without settings.
    explicit FakeTimerStore(EventLog log) : log(std::move(log))
    {
        QMSettings s;
        s.target_intervals = 10;
        s.work_interval = 25;
        s.short_break = 5;
        s.long_break = 15;
        s.long_break_after = 4;
        settings = s;
    }

    std::optional<QMSettings> fetchSettings() override { return settings; }
    std::optional<bool> boolSetting(const QString& key) override
    {
        if (!settings)
            return std::nullopt;
        return settings->boolValue(key);
    }
    std::optional<QMTask> task(const QString& oldId) override
    {
        auto it = tasks.find(oldId);
        if (it == tasks.end())
            return std::nullopt;
        return it->second;
    }
    void addInterval(const QMTask& task, std::int64_t minutes, std::int64_t pauseCount) override
    {
        // The log gets only the word, for checking order; the details are in `intervals`, one
        // entry for each such log line.
        intervals.push_back(RecordedInterval{task.oldId, task.name, minutes, pauseCount});
        log->append("addInterval");
    }

    void putTask(const QString& oldId, const QString& name)
    {
        QMTask t;
        t.oldId = oldId;
        t.name = name;
        // A second call with the same id replaces the task, so a test can rename one between two
        // intervals.
        tasks[oldId] = t;
    }

    EventLog log;
    std::optional<QMSettings> settings;
    std::map<QString, QMTask> tasks;
    std::vector<RecordedInterval> intervals;
};

// Keeps two lists: `added` has every request ever made, while `pending` has only those not yet
// replaced or removed.
class FakeUserNotifications final : public platform::UserNotificationCenter
{
public:
    explicit FakeUserNotifications(EventLog log) : log(std::move(log)) {}

    void requestAuthorization(std::function<void(bool, std::optional<QString>)> completion) override
    {
        completion(true, std::nullopt);
    }
    void getAuthorizationStatus(std::function<void(platform::AuthorizationStatus)> completion) override
    {
        completion(platform::AuthorizationStatus::Authorized);
    }
    void add(const platform::NotificationRequest& request,
             std::function<void(std::optional<QString>)> completion) override
    {
        log->append("notify " + request.content.body);
        added.push_back(request);
        // A request with a known identifier replaces the pending one and moves to the end. Adding
        // "a", "b", "a" leaves "b", "a" in `pending` and three entries in `added`.
        std::erase_if(pending, [&](const auto& r) { return r.identifier == request.identifier; });
        pending.push_back(request);
        // `failure` is what the caller is told, and nullopt means success. The request has been
        // recorded by then in either case, so a test can see the attempt.
        if (completion)
            completion(failure);
    }
    void removePendingRequests(const QStringList& identifiers) override
    {
        // Unknown identifiers are ignored, and `added` keeps its entries.
        std::erase_if(pending, [&](const auto& r) { return identifiers.contains(r.identifier); });
    }
    QList<platform::NotificationRequest> pendingRequests() const override
    {
        return QList<platform::NotificationRequest>(pending.begin(), pending.end());
    }

    EventLog log;
    std::optional<QString> failure;
    std::vector<platform::NotificationRequest> added;
    std::vector<platform::NotificationRequest> pending;
};

// The test sets `user` directly to choose who is signed in; signIn reports success and leaves that
// field as it is.
class FakeAuth final : public cloud::HostedAuth
{
public:
    std::optional<cloud::AuthUser> currentUser() const override { return user; }
    void getIDToken(std::function<void(std::optional<QString>, std::optional<QString>)> completion) override
    {
        completion(QString("token"), std::nullopt);
    }
    void signIn(const cloud::GoogleCredential&, std::function<void(std::optional<QString>)> completion) override
    {
        completion(std::nullopt);
    }
    std::optional<QString> signOut() override
    {
        user.reset();
        return std::nullopt;
    }
    // The listener is not kept, so changing `user` announces nothing, and one fixed handle is
    // enough.
    ListenerHandle addStateDidChangeListener(StateListener) override { return 1; }
    void removeStateDidChangeListener(ListenerHandle) override {}

    std::optional<cloud::AuthUser> user;
};

// Keeps each write in order in `writes`, where readOnce looks for its answer.
class FakeDatabase final : public cloud::RealtimeDatabase
{
public:
    explicit FakeDatabase(EventLog log) : log(std::move(log)) {}

    void setValue(const QString& path, const QJsonObject& value,
                  std::function<void(std::optional<QString>)> completion) override
    {
        // Logged before the completion runs, so whatever the completion logs comes after the
        // upload.
        log->append("upload " + path);
        writes.emplace_back(path, value);
        if (completion)
            completion(failure);
    }
    void readOnce(const QString& path, std::function<void(const QJsonValue&, std::optional<QString>)> completion) override
    {
        for (const auto& [p, v] : writes) {
            // Paths must be equal: after a write to "a/b", reading "a" finds nothing.
            if (p == path)
                return completion(v, std::nullopt);
        }
        // A path without a write gives a null value and no error, so "no data" stays distinct from
        // a failure.
        completion(QJsonValue(), std::nullopt);
    }
    // Ids are predictable within one database: "-auto1", then "-auto2".
    QString makeAutoId() override { return QString("-auto%1").arg(++m_ids); }

    EventLog log;
    std::optional<QString> failure;
    std::vector<std::pair<QString, QJsonObject>> writes;

private:
    int m_ids = 0;
};

// What one fake player was asked, kept after the engine drops the player.
struct PlayerState
{
    // The file's base name, as set by FakeAudio: "/x/rain.ogg" is "rain".
    QString file;
    int loops = 0;
    float volume = 1.0f;
    bool playing = false;
    double position = 0;
    // The counters only grow, while `playing` shows the present state: play, pause, play, stop
    // gives 2 plays, 1 pause, 1 stop and `playing` false.
    int plays = 0;
    int pauses = 0;
    int stops = 0;
};

class FakeAudioPlayer final : public platform::AudioPlayer
{
public:
    FakeAudioPlayer(std::shared_ptr<PlayerState> state, EventLog log) : m_state(std::move(state)), m_log(std::move(log)) {}

    void setNumberOfLoops(int loops) override { m_state->loops = loops; }
    int numberOfLoops() const override { return m_state->loops; }
    void setVolume(float volume) override { m_state->volume = volume; }
    float volume() const override { return m_state->volume; }
    bool prepareToPlay() override { return true; }
    // No time passes in this player: `playing` stays true until pause or stop, and `position`
    // changes only through setCurrentTime.
    void play() override
    {
        m_state->playing = true;
        ++m_state->plays;
    }
    void pause() override
    {
        m_state->playing = false;
        ++m_state->pauses;
    }
    void stop() override
    {
        m_state->playing = false;
        ++m_state->stops;
        // Only stop reaches the event log; play and pause show up in the counters alone.
        m_log->append("ambient stop " + m_state->file);
    }
    void setCurrentTime(double seconds) override { m_state->position = seconds; }
    bool isPlaying() const override { return m_state->playing; }
    double duration() const override { return 12; }
    QString formatDescription() const override { return "fake"; }

private:
    std::shared_ptr<PlayerState> m_state;
    EventLog m_log;
};

class FakeAudio final : public platform::Audio
{
public:
    explicit FakeAudio(EventLog log) : log(std::move(log)) {}

    std::unique_ptr<platform::AudioPlayer> makePlayer(const QString& filePath, QString* error) override
    {
        // Entries in `failFiles` are base names without directory or last suffix, so "rain" makes
        // "/x/rain.ogg" fail. A failed file leaves no entry in `players`.
        if (failFiles.contains(QFileInfo(filePath).completeBaseName())) {
            if (error)
                *error = "cannot decode";
            return nullptr;
        }
        auto state = std::make_shared<PlayerState>();
        state->file = QFileInfo(filePath).completeBaseName();
        // The list shares the state with the player, so a test can still read it when the player
        // is gone.
        players.push_back(state);
        return std::make_unique<FakeAudioPlayer>(state, log);
    }
    void playSound(const QString& name) override
    {
        log->append("sound " + name);
        sounds.append(name);
    }

    // The most recent player made for the file, if any.
    std::shared_ptr<PlayerState> player(const QString& file) const
    {
        // Searched from the back, because a file that was played again has several entries and the
        // newest one counts.
        for (auto it = players.rbegin(); it != players.rend(); ++it) {
            if ((*it)->file == file)
                return *it;
        }
        return nullptr;
    }

    EventLog log;
    QStringList sounds;
    QStringList failFiles;
    std::vector<std::shared_ptr<PlayerState>> players;
};

// A popover without a window around a real ring.
class FakePopover final : public TimerPopoverView
{
public:
    FakePopover(const TimerPopoverActions& actions, platform::Clock& clock)
        : actions(actions), m_ring(QRect(0, 0, 250, 250), clock)
    {
    }

    // ring and ringView give the same object, once as the interface and once as the concrete type
    // for checks on the drawing side.
    CountdownRing& ring() override { return m_ring; }
    ProgressIndicatorView& ringView() { return m_ring; }
    void setMessage(const QString& text) override { m_message = text; }
    QString message() const override { return m_message; }
    void setPauseButtonHidden(bool hidden) override { m_pauseHidden = hidden; }
    void setResumeButtonHidden(bool hidden) override { m_resumeHidden = hidden; }
    bool isPauseButtonHidden() const override { return m_pauseHidden; }
    bool isResumeButtonHidden() const override { return m_resumeHidden; }
    void show(const std::optional<QRect>& anchor) override
    {
        shown = true;
        lastAnchor = anchor;
    }
    bool isShown() const override { return shown; }
    // `lastAnchor` survives closing, so a test can still check where the popover was last shown.
    void close() override { shown = false; }

    TimerPopoverActions actions;
    bool shown = false;
    std::optional<QRect> lastAnchor;

private:
    ProgressIndicatorView m_ring;
    QString m_message;
    // Both buttons count as visible until the code under test hides one.
    bool m_pauseHidden = false;
    bool m_resumeHidden = false;
};
