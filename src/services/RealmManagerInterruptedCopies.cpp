// Finishing, at the next open or copy, a sign-in's copy that the program
// ended in (or whose local half failed): see SessionJournal.h for the notes.
#include "services/RealmManager.h"

#include "platform/Console.h"
#include "services/RealmManagerCopyLedger.h"
#include "services/RealmManagerEditTimes.h"
#include "services/RealmManagerHandOvers.h"
#include "services/SessionJournal.h"
#include "services/SessionSteps.h"

#include "store/RecordJson.h"
#include "store/SyncState.h"
#include "ui/tasks/TaskReminders.h"

#include <QFileInfo>

#include <algorithm>

using platform::Console::print;
using store::StoreError;
using store::UpdatePolicy;

namespace {

// Inside a write on the local file: what an interrupted sign-in carried into
// the partition at `source` becomes what a sign-out would have left: copies
// from that partition as they were carried, their edits up to then forgotten
// (the partition has them). So the next sign-in drops the unchanged ones and
// carries only what was edited since, at its edit times, instead of sending
// the records whole again over what other computers did meanwhile; and one
// deleted here since is deleted there.
// Answers the tasks that took a new key there, as (old key, new key).
QList<std::pair<QString, QString>> takeBackInterruptedCopy(store::Store& local, const QString& source,
                                                           const SignInCopyJournal::Copy& copy,
                                                           std::int64_t partitionClock)
{
    CloudCopyLedger ledger(local);
    LocalEditTimes times(local);
    HandOvers handOvers(local);
    QList<std::pair<QString, QString>> newTaskKeys;
    for (const SignInCopyJournal::Carried& carried : copy.carried) {
        const store::ObjectSchema* schema = local.schemaFor(carried.className);
        if (!schema)
            continue;
        auto record = schema->makeObject();
        store::recordFromJson(*schema, carried.record, *record);
        const QString key = CloudCopyLedger::keyOf(*schema, *record);
        if (!carried.movedFrom.isEmpty()) {
            ledger.movedAway(*schema, *record, carried.movedFrom);
            // Handed over: what its old partition does to it meanwhile follows it.
            if (!carried.newKey.isEmpty()) {
                QStringList edited;
                for (const auto& [field, time] : times.of(carried.className, key)) {
                    if (time <= copy.editClock)
                        edited << field;
                }
                handOvers.noteHandedOver(
                    {carried.className, key, carried.movedFrom, carried.newKey, source, carried.record, edited});
            }
        }
        if (!carried.newKey.isEmpty() && carried.className == QMTask::schema().className())
            newTaskKeys.append({key, carried.newKey});
        handOvers.forgetLeft({{carried.className, key}});
        times.forgetUpTo(carried.className, key, copy.editClock);
        // One that changed user is in the partition under its new key: the
        // local record takes it too, with what was edited here since.
        const auto oldKey = CloudCopyLedger::keyValue(*schema, key);
        const auto newKey = carried.newKey.isEmpty() ? std::nullopt : CloudCopyLedger::keyValue(*schema, carried.newKey);
        if (oldKey && newKey) {
            auto current = schema->makeObject();
            if (local.loadByPrimaryKey(*schema, *oldKey, *current)) {
                local.removeByPrimaryKey(*schema, *oldKey);
                schema->primaryKey()->set(*current, store::Value(*newKey));
                local.addObject(*schema, *current, UpdatePolicy::Modified);
                times.moveTo(carried.className, key, carried.newKey);
            }
            schema->primaryKey()->set(*record, store::Value(*newKey));
        }
        ledger.remember(*schema, *record, source);
    }
    // Edits of these records made here from now on must beat the stamps the
    // copy wrote there, whatever that partition's clock had reached.
    times.raiseFloor(source, partitionClock);
    // The copy carried what the old partitions had done to the records handed
    // over to this one.
    handOvers.forgetFollowUpsFor(source);
    return newTaskKeys;
}

// The latest stamp a partition's file has sent or received, read without its
// session (as SyncSession::latestStamp does); 0 for a file that never synced.
std::int64_t latestStampOf(store::Store& partition)
{
    if (partition.selectRaw("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = '__sync_state'").isEmpty())
        return 0;
    return std::max(store::SyncState::number(partition, "time"), store::SyncState::number(partition, "received"));
}

// The partition's file at `source` for reading its note of a copy; nothing
// when it is not there (then nothing was carried).
std::shared_ptr<store::Store> openPartitionFile(const QString& source)
{
    if (!QFileInfo::exists(source))
        return nullptr;
    store::StoreConfiguration config;
    config.path = source;
    config.schemaVersion = RealmManager::schemaVersion;
    config.schema = models::allRecordSchemas();
    return store::Store::open(config);
}

} // namespace

bool RealmManager::finishInterruptedSignIns(store::Store& local)
{
    try {
        for (const auto& [source, id] : SignInCopyJournal::unfinished(local)) {
            std::optional<SignInCopyJournal::Copy> copy;
            std::shared_ptr<store::Store> partition;
            std::int64_t partitionClock = 0;
            try {
                partition = openPartitionFile(source);
                if (partition)
                    copy = SignInCopyJournal::read(*partition, id);
                if (copy)
                    partitionClock = latestStampOf(*partition);
            } catch (const StoreError& error) {
                // Unreadable: taken as carrying nothing, rather than holding up every later copy.
                print("Migration error: " + error.description());
            }
            QList<std::pair<QString, QString>> newTaskKeys;
            local.write([&] {
                if (copy)
                    newTaskKeys = takeBackInterruptedCopy(local, source, *copy, partitionClock);
                SignInCopyJournal::end(local, source);
            });
            for (const auto& [oldKey, newKey] : newTaskKeys)
                moveTaskReminder(oldKey, newKey);
            if (copy) {
                SessionSteps::reach(SessionStep::InterruptedCopyTakenBack);
                print("Finished the copy of a sign-in that had been interrupted");
                SignInCopyJournal::clearAfterCopy(*partition);
            }
        }
    } catch (const StoreError& error) {
        print("Migration error: " + error.description());
        return false;
    } catch (const SessionSteps::Ended&) {
        return false; // the program ended there (tests)
    }
    return true;
}
