#pragma once

#include "models/Records.h"
#include "store/Store.h"
#include "store/SyncApp.h"

#include <QDateTime>
#include <QMap>
#include <QStringList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// The one object through which the program opens its object store and reads and
// writes its records. At most one store is in use: the local file before sign-in
// and after sign-out, the synced store while a user is signed in.
class RealmManager
{
public:
    // The shared instance, made on first use and kept for the life of the process.
    static RealmManager& shared();

    // The cloud application handle, made once at creation.
    std::shared_ptr<store::SyncApp> app;
    // The user of the last successful cloud login.
    std::optional<store::SyncUser> user;
    // The store in use; empty when none is open.
    std::shared_ptr<store::Store> realm;

    // Opens the local store and makes it the store in use.
    void setupLocalRealm();
    // Why the last opening of the local store was refused; nothing after one that worked.
    const std::optional<store::StoreError>& localStoreFailure() const { return m_localStoreFailure; }
    // Called when the local store is refused after it opened (the check of its
    // file found damage): `realm` is then absent and `localStoreFailure` says why.
    void setLocalStoreRefusedHandler(std::function<void()> handler) { m_localStoreRefused = std::move(handler); }
    // Whether the store in use is a synced one (a user is signed in and it opened).
    bool isSyncedStoreInUse() const;
    // Closes the synced store in use, if any, and makes the local store the one
    // in use again; no record is copied between them.
    void reopenLocalRealm();

    using OpenCompletion = std::function<void(std::optional<store::StoreError>)>;
    // The handler of the cloud login's result: keeps the user and opens the store
    // synchronised for the e-mail partition. `manager` may be gone (null).
    static void openSyncedRealm(const store::SyncLoginResult& result, OpenCompletion completion, RealmManager* manager,
                                const QString& email);
    // The handler of the asynchronous open (main thread): makes the synced store
    // the store in use and copies the local records into it.
    static void handleSyncedRealmOpened(std::shared_ptr<store::Store> opened, std::optional<store::StoreError> error,
                                        OpenCompletion completion, RealmManager* manager);

    // Makes every synced open still running come to nothing when it completes
    // (a new login began or the user signed out meanwhile): its store is
    // closed, nothing is copied. Each such moment starts a new generation.
    void abandonSyncedOpens();
    std::uint64_t syncedOpenGeneration() const { return m_openGeneration; }

    // The local store's configuration ("default.realm" in the data directory, version 2).
    static store::StoreConfiguration localConfiguration();
    static constexpr std::uint64_t schemaVersion = 2;

    // --- Tasks, projects and cards ---

    // The names of a project's kanban cards, in the order they are made.
    static const QStringList& cardNames();

    // The top-level tasks of a project, newest order key first; with unfinishedOnly,
    // only tasks not marked done (a task never marked counts as unfinished).
    std::optional<store::Results<QMTask>> fetchTasks(const QString& projectId, bool unfinishedOnly);
    using TasksChangeHandler = std::function<void(const store::ObservedChange&, const store::Results<QMTask>&)>;
    // Observes a project's task list for as long as the caller keeps the token.
    std::optional<store::ObserverToken> observeTasks(const QString& projectId, TasksChangeHandler handler);
    std::optional<QMTask> addTask(const QMTask& task);
    bool updateTask(QMTask& task, const QString& name, const QString& color, const QString& projectId,
                    const QString& note, const std::optional<QDateTime>& dueDate, std::optional<bool> reminder,
                    std::int64_t estimate);
    // The fields of a task that an edit sets; an empty one keeps its stored value.
    struct TaskEdit
    {
        std::optional<QString> name, color, projectId, note;
        std::optional<std::optional<QDateTime>> dueDate;
        std::optional<bool> reminder;
        std::optional<std::int64_t> estimate;
    };
    // Writes the edit's fields into the stored task (read afresh, so fields the
    // edit leaves alone keep what another computer may have set meanwhile) and
    // stamps it; `task` becomes the stored task. False when no store is open,
    // the task is gone or the write fails.
    bool editTask(QMTask& task, const TaskEdit& edit);
    std::optional<QMProject> addProject(const QString& name);
    bool addCardsForProject(const QString& projectId);
    bool updateProject(QMProject& project, const QString& name);
    // Answers whether the project with its cards and their tasks is gone (false: no
    // store open, a failed write; nothing is deleted then).
    bool deleteProject(const QString& projectId);
    void updateTaskDone(const QString& taskId, bool done);
    // Answers whether a task was changed (false: no store, no such task, a failed write).
    bool updateTaskCard(const QString& taskId, const QString& cardId);
    void moveTaskToStatusCard(QMTask& task, bool done, const QString& projectId);
    void deleteTask(const QString& taskId, std::function<void(bool success, std::optional<QString> message)> completion);

    // --- Settings, intervals and statistics ---

    struct IntervalStats
    {
        std::int64_t count = 0;
        std::int64_t total = 0;
        bool operator==(const IntervalStats&) const = default;
    };

    std::optional<QMSettings> fetchSettings();
    // The settings record made when a store has none (not stored).
    static QMSettings defaultSettings();
    // Makes it once the store's check of its file has answered (at once when
    // there is none running), without waiting for it.
    void createDefaultSettingsIfNeeded();
    std::optional<bool> boolSetting(const QString& key);
    // Answers whether the value was stored.
    bool setBoolSetting(const QString& key, bool value);
    bool updateIntervalSettings(std::optional<std::int64_t> targetIntervals, std::optional<std::int64_t> workInterval,
                                std::optional<std::int64_t> shortBreak, std::optional<std::int64_t> longBreak,
                                std::optional<std::int64_t> longBreakAfter);
    std::optional<QMInterval> addInterval(const QMTask& task, std::int64_t minutes, std::int64_t pauseCount);
    // Today's (total minutes, count), in that order.
    std::pair<std::int64_t, std::int64_t> todayIntervalTotals();
    std::int64_t intervalCountForTask(const QString& taskId);
    // Day key "yyyy-MM-dd" (local) to count and total, for start <= date <= end 23:59:59 UTC.
    QMap<QString, IntervalStats> intervalsPerDay(const QString& startText, const QString& endText);
    // UTC text of each local hour's start to count and total, for the local day holding the instant.
    QMap<QString, IntervalStats> intervalsPerHour(const QString& dayText);

    // --- Copies between the stores ---

    // Each answers whether the copy is complete (failures are printed).
    bool migrateLocalDataToCloud();
    // `leavingEmail`: the e-mail of the user signing out, who owns what is made
    // signed out from now on (also when their synced store never opened); given,
    // the sign-out is noted in the local file as under way (PendingSignOut),
    // in the same transaction as the copy.
    bool migrateCloudDataToLocal(const std::optional<QString>& leavingEmail = std::nullopt);
    // Deletes the user's records of the store inside the caller's write (cards stay).
    static void deleteAllUserData(store::Store& store);

    // Where the e-mail of the signed-in user comes from (bound at start-up to the
    // hosted authentication client); answers nothing when nobody is signed in.
    void setSignedInEmailProvider(std::function<std::optional<QString>()> provider);
    // The signed-in user's e-mail, or the empty text.
    QString signedInEmail() const;

private:
    RealmManager();
    RealmManager(const RealmManager&) = delete;
    RealmManager& operator=(const RealmManager&) = delete;
    void createDefaultSettingsNow();
    // Inside a write on the store: its first settings record, or a new default one.
    QMSettings settingsForWrite(store::Store& store);
    // Finishes in the local file the sign-ins whose local half never ran (the
    // program ended, or the write failed): see SignInCopyJournal. False when
    // that failed (printed); no copy may run then.
    bool finishInterruptedSignIns(store::Store& local);
    void refuseDamagedLocalStore(const std::weak_ptr<store::Store>& opened, const store::StoreError& error);
    // Keeps the synced store in use at one settings record when a download
    // brings another computer's (SettingsRecordMerge).
    void watchSettings();
    // Deletes, in the synced store in use, the tasks of a project that a
    // download (or a write here) deleted: a task added on this computer to a
    // project deleted on another meanwhile would otherwise stay, unseen.
    void watchProjectDeletions();

    store::ObserverToken m_settingsWatch;
    store::ObserverToken m_projectWatch;

    std::function<std::optional<QString>()> m_emailProvider;
    std::uint64_t m_openGeneration = 0;
    std::optional<store::StoreError> m_localStoreFailure;
    std::function<void()> m_localStoreRefused;
};
