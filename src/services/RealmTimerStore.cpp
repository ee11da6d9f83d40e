/*
 * Passes settings reads and new intervals straight to the shared RealmManager, while the task
 * lookup runs its own query on the store that manager holds.
 */
#include "services/RealmTimerStore.h"

#include "platform/Console.h"
#include "services/RealmManager.h"
#include "store/Results.h"

std::optional<QMSettings> RealmTimerStore::fetchSettings()
{
    return RealmManager::shared().fetchSettings();
}

std::optional<bool> RealmTimerStore::boolSetting(const QString& key)
{
    return RealmManager::shared().boolSetting(key);
}

std::optional<QMTask> RealmTimerStore::task(const QString& oldId)
{
    const auto& realm = RealmManager::shared().realm;
    // Having no store, a closed one and a query that throws all end in the same nullopt; only the
    // last prints a message.
    if (!realm || realm->isClosed())
        return std::nullopt;
    try {
        return realm->objects<QMTask>().filter("oldId == %@", {oldId}).first();
    } catch (const store::StoreError& error) {
        platform::Console::print("Could not look up the timed task: " + error.description());
        return std::nullopt;
    }
}

void RealmTimerStore::addInterval(const QMTask& task, std::int64_t minutes, std::int64_t pauseCount)
{
    RealmManager::shared().addInterval(task, minutes, pauseCount);
}
