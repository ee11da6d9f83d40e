// Copies of the records between the local and the synced store, and the
// deletion of a user's records.
#include "services/RealmManager.h"

#include "platform/Console.h"
#include "services/RealmManagerCopyLedger.h"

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

// Adds an unsaved copy of each record to the target by key (add or update);
// the ledger, when given, remembers each copy as it now stands in the target.
template <class T>
void copyInto(store::Store& target, const QList<T>& records, const std::optional<QString>& partition,
              CloudCopyLedger* ledger = nullptr, const QString& source = {})
{
    for (const T& record : records) {
        T copy = store::unsavedCopy(record);
        if (partition)
            copy.partition_key = *partition;
        target.add(copy, UpdatePolicy::Modified);
        if (ledger)
            ledger->remember(T::schema(), copy, source);
    }
}

// The records that are not unchanged copies of a synced store's records.
template <class T>
QList<T> madeOrChangedLocally(const QList<T>& records, const CloudCopyLedger& ledger)
{
    QList<T> out;
    for (const T& record : records) {
        if (!ledger.isUnchangedCopy(T::schema(), record))
            out << record;
    }
    return out;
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

    Selection() = default;

    // Every type but the settings, in the order of the copies.
    void copyRecordsInto(store::Store& target, const std::optional<QString>& partition,
                         CloudCopyLedger* ledger = nullptr, const QString& source = {}) const
    {
        copyInto(target, projects, partition, ledger, source);
        copyInto(target, cards, partition, ledger, source);
        copyInto(target, tasks, partition, ledger, source);
        copyInto(target, intervals, partition, ledger, source);
        copyInto(target, repeats, partition, ledger, source);
        copyInto(target, goals, partition, ledger, source);
    }

    // What the sign-in moves: all but the unchanged copies of synced records,
    // which their own partition holds already.
    Selection moving(const CloudCopyLedger& ledger) const
    {
        Selection out;
        out.projects = madeOrChangedLocally(projects, ledger);
        out.cards = madeOrChangedLocally(cards, ledger);
        out.tasks = madeOrChangedLocally(tasks, ledger);
        out.intervals = madeOrChangedLocally(intervals, ledger);
        out.repeats = madeOrChangedLocally(repeats, ledger);
        out.goals = madeOrChangedLocally(goals, ledger);
        out.settings = madeOrChangedLocally(settings, ledger);
        return out;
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
        CloudCopyLedger ledger(*local);
        const Selection moving = local == realm ? selected : selected.moving(ledger);
        realm->write([&] {
            moving.copyRecordsInto(*realm, email);
            // At most one settings record, and none when the synced store has its own.
            for (const QMSettings& settings : moving.settings) {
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
            ledger.clear();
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
        // Copies into the file itself (signed out before the synced store opened)
        // are the user's own local records, not copies to remember.
        CloudCopyLedger ledger(*local);
        CloudCopyLedger* remembering = local == realm ? nullptr : &ledger;
        local->write([&] {
            selected.copyRecordsInto(*local, std::nullopt, remembering, realm->path());
            copyInto(*local, selected.settings, std::nullopt, remembering, realm->path());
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
