#pragma once

// What the focus-timer benchmarks share: stand-ins for the user notifications
// and the hosted clients (no interval reaches them during a measurement, or
// they answer at once), the process's CPU time and resident memory, and a
// clock that runs faster than the wall clock.
#include "app/DefaultsSetup.h"
#include "cloud/HostedAuth.h"
#include "cloud/RealtimeDatabase.h"
#include "platform/Clock.h"
#include "platform/UserNotificationCenter.h"
#include "services/PomodoroTimerManager.h"
#include "services/RealmManager.h"
#include "services/RealmTimerStore.h"
#include "ui/timer/TimerPopover.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonValue>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <vector>
#include <functional>
#include <memory>

namespace bench {

class QuietNotifications final : public platform::UserNotificationCenter
{
public:
    void requestAuthorization(std::function<void(bool, std::optional<QString>)> completion) override
    {
        completion(true, std::nullopt);
    }
    void getAuthorizationStatus(std::function<void(platform::AuthorizationStatus)> completion) override
    {
        completion(platform::AuthorizationStatus::Authorized);
    }
    void add(const platform::NotificationRequest&, std::function<void(std::optional<QString>)> completion) override
    {
        if (completion)
            completion(std::nullopt);
    }
    void removePendingRequests(const QStringList&) override {}
    QList<platform::NotificationRequest> pendingRequests() const override { return {}; }
};

class SignedOut final : public cloud::HostedAuth
{
public:
    std::optional<cloud::AuthUser> currentUser() const override { return std::nullopt; }
    void getIDToken(std::function<void(std::optional<QString>, std::optional<QString>)> completion) override
    {
        completion(std::nullopt, QString("signed out"));
    }
    void signIn(const cloud::GoogleCredential&, std::function<void(std::optional<QString>)> completion) override
    {
        completion(QString("not available"));
    }
    std::optional<QString> signOut() override { return std::nullopt; }
    ListenerHandle addStateDidChangeListener(StateListener) override { return 0; }
    void removeStateDidChangeListener(ListenerHandle) override {}
};

class NoDatabase final : public cloud::RealtimeDatabase
{
public:
    void setValue(const QString&, const QJsonObject&, std::function<void(std::optional<QString>)> completion) override
    {
        completion(QString("not available"));
    }
    void readOnce(const QString&, std::function<void(const QJsonValue&, std::optional<QString>)> completion) override
    {
        completion(QJsonValue(), QString("not available"));
    }
    QString makeAutoId() override { return "none"; }
};

inline double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The process's resident memory in bytes.
inline qint64 residentBytes()
{
    QFile statm("/proc/self/statm");
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}

// The wall clock sped up: `now` moves `speed` times as fast from the moment the
// clock was made, and timers fire after their interval divided by the speed.
// `freeze` stops it: `now` stays and no timer of the clock fires again.
// `afterEachFire` runs a check right after each timer of the clock acted, so a
// benchmark can stop on a simulated instant however short its wall time.
class FastClock final : public platform::Clock
{
public:
    explicit FastClock(double speed) : m_speed(speed), m_start(QDateTime::currentDateTimeUtc()) { m_elapsed.start(); }

    QDateTime now() const override
    {
        return m_frozenAt ? *m_frozenAt : m_start.addMSecs(qint64(double(m_elapsed.nsecsElapsed()) / 1e6 * m_speed));
    }

    std::unique_ptr<Timer> schedule(std::chrono::milliseconds interval, bool repeats,
                                     std::function<void()> action) override
    {
        auto timer = std::make_unique<FastTimer>(std::max(1, int(double(interval.count()) / m_speed)), repeats,
                                                 [this, action = std::move(action)] {
                                                     if (m_frozenAt)
                                                         return;
                                                     action();
                                                     if (m_afterEachFire)
                                                         m_afterEachFire();
                                                 },
                                                 !m_frozenAt);
        m_timers.push_back(timer->qtimer());
        return timer;
    }

    void afterEachFire(std::function<void()> check) { m_afterEachFire = std::move(check); }

    void freeze()
    {
        m_frozenAt = now();
        for (const QPointer<QTimer>& timer : m_timers) {
            if (timer)
                timer->stop();
        }
    }

private:
    class FastTimer final : public Timer
    {
    public:
        FastTimer(int ms, bool repeats, std::function<void()> action, bool running) : m_timer(new QTimer)
        {
            m_timer->setSingleShot(!repeats);
            m_timer->setTimerType(Qt::PreciseTimer);
            m_timer->setInterval(ms);
            QObject::connect(m_timer, &QTimer::timeout, m_timer, std::move(action));
            if (running)
                m_timer->start();
        }
        QTimer* qtimer() const { return m_timer; }
        ~FastTimer() override
        {
            if (m_timer) {
                m_timer->stop();
                m_timer->deleteLater();
            }
        }

    private:
        QPointer<QTimer> m_timer;
    };

    double m_speed;
    QDateTime m_start;
    QElapsedTimer m_elapsed;
    std::optional<QDateTime> m_frozenAt;
    std::vector<QPointer<QTimer>> m_timers;
    std::function<void()> m_afterEachFire;
};

// The application on a private home, so that a benchmark never touches the
// user's store or settings, with the bundle's fonts and a store that holds the
// default settings.
class TimerBenchApplication
{
public:
    TimerBenchApplication(int& argc, char** argv)
    {
        for (const char* var : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
            qputenv(var, (m_home.path() + "/" + QString::fromLatin1(var).toLower()).toLocal8Bit());
        m_app = std::make_unique<QApplication>(argc, argv);
        QApplication::setApplicationName("Quillmere");
        DefaultsSetup::registerFonts();
        RealmManager::shared().createDefaultSettingsIfNeeded();
    }

private:
    QTemporaryDir m_home;
    std::unique_ptr<QApplication> m_app;
};

// The store's settings with lengths of the benchmark's choosing; records go to the real store.
class AdjustedLengths final : public TimerStore
{
public:
    explicit AdjustedLengths(std::function<void(QMSettings&)> adjust) : m_adjust(std::move(adjust)) {}

    std::optional<QMSettings> fetchSettings() override
    {
        std::optional<QMSettings> settings = m_store.fetchSettings();
        if (settings)
            m_adjust(*settings);
        return settings;
    }
    std::optional<bool> boolSetting(const QString& key) override { return m_store.boolSetting(key); }
    std::optional<QMTask> task(const QString& oldId) override { return m_store.task(oldId); }
    void addInterval(const QMTask& task, std::int64_t minutes, std::int64_t pauseCount) override
    {
        m_store.addInterval(task, minutes, pauseCount);
    }

private:
    std::function<void(QMSettings&)> m_adjust;
    RealmTimerStore m_store;
};

// The engine's surroundings for a benchmark: the real popover on the clock
// given, stand-ins for the notifications and the hosted clients.
class TimerBenchServices
{
public:
    PomodoroTimerManager::Environment environment(std::shared_ptr<TimerStore> store, platform::Clock& clock)
    {
        PomodoroTimerManager::Environment env;
        env.store = std::move(store);
        env.clock = &clock;
        env.userNotifications = [this]() -> platform::UserNotificationCenter& { return m_notifications; };
        env.auth = [this]() -> cloud::HostedAuth& { return m_auth; };
        env.database = [this]() -> cloud::RealtimeDatabase& { return m_database; };
        env.makePopover = TimerPopover::factory(clock);
        return env;
    }

private:
    QuietNotifications m_notifications;
    SignedOut m_auth;
    NoDatabase m_database;
};

} // namespace bench
