// Copies of the records between the local and the synced store, and the
// deletion of a user's records.
#include "services/RealmManager.h"

#include "platform/Console.h"

using platform::Console::print;
using store::StoreError;
using store::UpdatePolicy;

namespace {

// Every record of the type in the source, selected before any write.
template <class T>
QList<T> selectAll(store::Store& source)
{
    return source.objects<T>().toList();
}

// Adds an unsaved copy of each record to the target by key (add or update).
template <class T>
void copyInto(store::Store& target, const QList<T>& records, const std::optional<QString>& partition)
{
    for (const T& record : records) {
        T copy = store::unsavedCopy(record);
        if (partition)
            copy.partition_key = *partition;
        target.add(copy, UpdatePolicy::Modified);
    }
}

struct Selection
{
    QList<QMProject> projects;
    QList<QMCard> cards;
    QList<QMTask> tasks;
    QList<QMInterval> intervals;
    QList<RepeatTask> repeats;
    QList<QMGoal> goals;
    QList<QMSettings> settings;

    explicit Selection(store::Store& source)
        : projects(selectAll<QMProject>(source)), cards(selectAll<QMCard>(source)), tasks(selectAll<QMTask>(source)),
          intervals(selectAll<QMInterval>(source)), repeats(selectAll<RepeatTask>(source)),
          goals(selectAll<QMGoal>(source)), settings(selectAll<QMSettings>(source))
    {
    }

    // Every type but the settings, in the order of the copies.
    void copyRecordsInto(store::Store& target, const std::optional<QString>& partition) const
    {
        copyInto(target, projects, partition);
        copyInto(target, cards, partition);
        copyInto(target, tasks, partition);
        copyInto(target, intervals, partition);
        copyInto(target, repeats, partition);
        copyInto(target, goals, partition);
    }
};

// The local store (the process default), or nothing with the failure printed.
std::shared_ptr<store::Store> openLocalStore()
{
    try {
        return store::Store::openDefault();
    } catch (const StoreError& error) {
        print("Migration error: " + error.description());
        return nullptr;
    }
}

template <class T>
void removeSelected(store::Store& store, QList<T>& records)
{
    for (T& record : records) {
        if (store.refresh(record))
            store.remove(record);
    }
}

} // namespace

void RealmManager::migrateLocalDataToCloud()
{
    if (!realm) {
        print("Migration error: Cloud Realm is not initialized");
        return;
    }
    const QString email = signedInEmail();
    const std::shared_ptr<store::Store> local = openLocalStore();
    if (!local)
        return;
    try {
        Selection selected(*local);
        realm->write([&] {
            selected.copyRecordsInto(*realm, email);
            // At most one settings record, and none when the synced store has its own.
            for (const QMSettings& settings : selected.settings) {
                if (realm->objects<QMSettings>().isEmpty())
                    copyInto(*realm, QList<QMSettings>{settings}, email);
            }
        });
        if (local == realm) // nothing was moved; keep the records
            return void(print("Data migration to cloud realm completed successfully."));
        local->write([&] {
            removeSelected(*local, selected.projects);
            removeSelected(*local, selected.cards);
            removeSelected(*local, selected.tasks);
            removeSelected(*local, selected.intervals);
            removeSelected(*local, selected.repeats);
            removeSelected(*local, selected.goals);
            removeSelected(*local, selected.settings);
        });
    } catch (const StoreError& error) {
        print("Migration error: " + error.description());
        return;
    }
    print("Data migration to cloud realm completed successfully.");
}

void RealmManager::migrateCloudDataToLocal()
{
    if (!realm) {
        print("Migration error: Cloud Realm is not accessible");
        return;
    }
    const std::shared_ptr<store::Store> local = openLocalStore();
    if (!local)
        return;
    try {
        Selection selected(*realm);
        local->write([&] {
            selected.copyRecordsInto(*local, std::nullopt);
            copyInto(*local, selected.settings, std::nullopt);
        });
    } catch (const StoreError& error) {
        print("Migration error: " + error.description());
        return;
    }
    print("Data migration from cloud realm completed successfully.");
}

void RealmManager::deleteAllUserData(store::Store& store)
{
    store.removeAll<QMProject>();
    store.removeAll<QMTask>();
    store.removeAll<QMInterval>();
    store.removeAll<RepeatTask>();
    store.removeAll<QMGoal>();
    store.removeAll<QMSettings>();
}
