// Copies of the records between the local and the synced store, and the
// deletion of a user's records.
//
// The local file may hold the records of several users of this computer: the
// copies each sign-out brought back and what was made for them signed out. A
// sign-in takes only the records of the user signing in (and those nobody owns
// yet, made before anyone signed in here); another user's records stay in the
// file, as they are, until that user signs in here again.
#include "services/RealmManager.h"

#include "platform/Console.h"
#include "services/RealmManagerCopyLedger.h"
#include "services/RealmManagerEditTimes.h"
#include "services/RealmManagerHandOvers.h"
#include "services/SessionJournal.h"
#include "services/SessionSteps.h"
#include "services/SettingsRecordMerge.h"

#include "store/RecordJson.h"
#include "store/SyncSession.h"
#include "store/SyncState.h"
#include "ui/tasks/TaskReminders.h"

#include <QFileInfo>
#include <QSet>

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

// What a sign-in needs to carry a changed copy into the partition field by field.
struct SignedOutEdits
{
    const CloudCopyLedger& ledger;
    const LocalEditTimes& times;
    QString source;
    // (class, old key text) to the key text a record that changed user took in
    // the partition, for the note of the copy.
    QHash<std::pair<QString, QString>, QString>* newKeys = nullptr;

    // Writes into the synced store only the fields of a copy from it that were
    // edited here signed out, each stamped with the time it was edited (raised
    // above what this user's partition had seen when it was copied here).
    // False for a record that is no such copy, whose edits are not known (made
    // by an earlier version of the program) or that the synced store no longer
    // holds: that one goes whole.
    bool carry(store::Store& synced, const store::ObjectSchema& schema, const store::Object& record) const
    {
        if (!ledger.isCopyFrom(schema, record, source))
            return false;
        const auto edits = times.of(schema.className(), CloudCopyLedger::keyOf(schema, record));
        const store::Property* pk = schema.primaryKey();
        auto held = schema.makeObject();
        if (edits.empty() || !pk || !synced.loadByPrimaryKey(schema, pk->get(record), *held))
            return false;
        std::map<std::int64_t, store::FieldMask> byTime;
        for (const auto& [name, time] : edits) {
            if (const store::Property* p = schema.property(name)) {
                p->set(*held, p->get(record));
                byTime[times.carriedTime(source, time)] |= store::FieldMask(1) << (p - schema.properties().data());
            }
        }
        synced.updateObject(schema, *held);
        for (const auto& [time, fields] : byTime)
            synced.stampEdit(schema, *held, fields, time);
        return true;
    }

    // Copies that left their partition at their old owner's sign-in here.
    QSet<std::pair<QString, QString>> left;

    // Whether the record was another user's (copied from their partition, or
    // made for them, or a copy that left their partition already) and follows
    // one of the signer's records now.
    bool changesUser(const store::ObjectSchema& schema, const store::Object& record) const
    {
        const auto owner = ledger.sourceOf(schema, record);
        return (owner && *owner != source)
            || left.contains({schema.className(), CloudCopyLedger::keyOf(schema, record)});
    }
};

// Carries each record into the synced store: a copy from it edited signed out
// by its edited fields, anything else whole (add or update by key). A record
// that changes user enters the partition under a new key (its `oldId`, by which
// others refer to it, stays): the partition it came from deletes its old key,
// and a key once deleted stays deleted at the service, so a record that comes
// back into a partition it left would otherwise never arrive.
template <class T>
void carryInto(store::Store& synced, const QList<T>& records, const QString& email, const SignedOutEdits& edits)
{
    for (const T& record : records) {
        if (edits.carry(synced, T::schema(), record))
            continue;
        T copy = store::unsavedCopy(record);
        copy.partition_key = email;
        if (edits.changesUser(T::schema(), record)) {
            copy._id = HandOvers::newKey(CloudCopyLedger::keyOf(T::schema(), record), email);
            if (edits.newKeys)
                edits.newKeys->insert({T::schema().className(), CloudCopyLedger::keyOf(T::schema(), record)},
                                      CloudCopyLedger::keyOf(T::schema(), copy));
        }
        synced.add(copy, UpdatePolicy::Modified);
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

struct Selection
{
    QList<QMProject> projects;
    QList<QMCard> cards;
    QList<QMTask> tasks;
    QList<QMInterval> intervals;
    QList<RepeatTask> repeats;
    QList<QMGoal> goals;
    QList<QMSettings> settings;

    Selection() = default;
    explicit Selection(store::Store& source)
        : projects(selectAll<QMProject>(source)), cards(selectAll<QMCard>(source)), tasks(selectAll<QMTask>(source)),
          intervals(selectAll<QMInterval>(source)), repeats(selectAll<RepeatTask>(source)),
          goals(selectAll<QMGoal>(source)), settings(selectAll<QMSettings>(source))
    {
    }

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

    // Every type but the settings, in the order of the copies, into the synced store.
    void carryRecordsInto(store::Store& synced, const QString& email, const SignedOutEdits& edits) const
    {
        carryInto(synced, projects, email, edits);
        carryInto(synced, cards, email, edits);
        carryInto(synced, tasks, email, edits);
        carryInto(synced, intervals, email, edits);
        carryInto(synced, repeats, email, edits);
        carryInto(synced, goals, email, edits);
    }

    // Calls `visit` with the list of each type, in the order of the copies.
    template <class Self, class Visit>
    static void forEachList(Self& self, Visit visit)
    {
        visit(self.projects);
        visit(self.cards);
        visit(self.tasks);
        visit(self.intervals);
        visit(self.repeats);
        visit(self.goals);
        visit(self.settings);
    }

    void removeFrom(store::Store& store)
    {
        forEachList(*this, [&](auto& list) { removeSelected(store, list); });
    }

    // (class, key text) of every record.
    QSet<std::pair<QString, QString>> keys() const
    {
        QSet<std::pair<QString, QString>> out;
        forEachList(*this, [&](const auto& list) {
            for (const auto& record : list)
                out.insert({record.schema().className(), CloudCopyLedger::keyOf(record.schema(), record)});
        });
        return out;
    }
};

// Whose a local record is: nobody's (made before anyone signed in here, free
// for whoever signs in), a synced store's (one user's partition on this
// computer), or the user's of an e-mail (made while they were signed in but
// their synced store was not open).
struct Owner
{
    enum class Kind { Nobody, Store, Email };
    Kind kind = Kind::Nobody;
    QString name;
};

// Decides the owner of each local record: the owner of a record it refers to
// (a card's or task's project, a task's card, parent or original, an
// interval's or repeat rule's task), so that nothing ends in a partition
// without what it refers to, also a record moved signed out into another
// user's project; else the ledger's synced store; else the signed-in user its
// `partition_key` names; else the user whose signed-out session the file
// continues; else nobody.
class LocalOwners
{
public:
    LocalOwners(const Selection& local, const CloudCopyLedger& ledger) : m_ledger(ledger)
    {
        for (const QMProject& p : local.projects)
            if (p.oldId)
                m_projects.insert(*p.oldId, {ownerOf(p, {}), ledger.sourceOf(QMProject::schema(), p)});
        for (const QMCard& c : local.cards)
            if (c.oldId)
                m_cards.insert(*c.oldId, {ownerOf(c, {referenced(m_projects, c.project_id)}),
                                          ledger.sourceOf(QMCard::schema(), c)});
        for (const QMTask& t : local.tasks)
            if (t.oldId)
                m_taskRecords.insert(*t.oldId, &t);
    }

    Owner of(const QMProject& p) const { return ownerOf(p, {}); }
    Owner of(const QMCard& c) const { return ownerOf(c, {referenced(m_projects, c.project_id)}); }
    Owner of(const QMTask& t) const
    {
        QSet<QString> visiting;
        return taskOwner(t, visiting);
    }
    Owner of(const QMInterval& i) const { return ownerOf(i, {taskOwner(i.task_id)}); }
    Owner of(const RepeatTask& r) const { return ownerOf(r, {taskOwner(r.task_id)}); }
    Owner of(const QMGoal& g) const { return ownerOf(g, {}); }
    Owner of(const QMSettings& s) const { return ownerOf(s, {}); }

private:
    // A record referred to: its owner, and the synced store the ledger has it from.
    struct Reference
    {
        Owner owner;
        std::optional<QString> source;
    };

    template <class T>
    Owner ownerOf(const T& record, std::initializer_list<std::optional<Reference>> references) const
    {
        std::optional<std::optional<QString>> copiedFrom;
        for (const auto& reference : references) {
            if (!reference || reference->owner.kind == Owner::Kind::Nobody)
                continue;
            // An unchanged copy from a partition that refers to a record no
            // longer from there (it left, handed over to another user) was
            // copied after that record left: it was made there meanwhile (an
            // interval the old owner logged elsewhere) and stays there.
            if (!copiedFrom)
                copiedFrom = m_ledger.copiedFrom(T::schema(), record);
            if (*copiedFrom && reference->source != *copiedFrom
                && m_ledger.isUnchangedCopy(T::schema(), record, **copiedFrom))
                continue;
            return reference->owner;
        }
        if (const auto source = m_ledger.sourceOf(T::schema(), record))
            return {Owner::Kind::Store, *source};
        if (!record.partition_key.isEmpty())
            return {Owner::Kind::Email, record.partition_key};
        if (const auto& user = m_ledger.signedOutUser())
            return user->source.isEmpty() ? Owner{Owner::Kind::Email, user->email} : Owner{Owner::Kind::Store, user->source};
        return {};
    }

    static std::optional<Reference> referenced(const QHash<QString, Reference>& references,
                                               const std::optional<QString>& id)
    {
        if (!id)
            return std::nullopt;
        const auto it = references.constFind(*id);
        return it == references.cend() ? std::nullopt : std::optional(*it);
    }

    std::optional<Reference> taskOwner(const std::optional<QString>& id) const
    {
        QSet<QString> visiting;
        return taskOwner(id, visiting);
    }

    std::optional<Reference> taskOwner(const std::optional<QString>& id, QSet<QString>& visiting) const
    {
        if (!id)
            return std::nullopt;
        const auto record = m_taskRecords.constFind(*id);
        // A task missing from the file, or a loop of parents, names nobody.
        if (record == m_taskRecords.cend())
            return std::nullopt;
        const auto source = m_ledger.sourceOf(QMTask::schema(), **record);
        if (const auto known = m_tasks.constFind(*id); known != m_tasks.cend())
            return Reference{*known, source};
        if (visiting.contains(*id))
            return std::nullopt;
        return Reference{taskOwner(**record, visiting), source};
    }

    Owner taskOwner(const QMTask& t, QSet<QString>& visiting) const
    {
        if (t.oldId)
            visiting.insert(*t.oldId);
        const Owner owner = ownerOf(t, {referenced(m_projects, t.project_id), referenced(m_cards, t.card_id),
                                        taskOwner(t.parent_id, visiting), taskOwner(t.original_repeat_task_id, visiting)});
        if (t.oldId)
            m_tasks.insert(*t.oldId, owner);
        return owner;
    }

    const CloudCopyLedger& m_ledger;
    QHash<QString, Reference> m_projects;
    QHash<QString, Reference> m_cards;
    QHash<QString, const QMTask*> m_taskRecords;
    mutable QHash<QString, Owner> m_tasks;
};

// The user signing in: their synced store and e-mail.
struct SigningIn
{
    QString source;
    QString email;

    bool owns(const Owner& owner) const
    {
        switch (owner.kind) {
        case Owner::Kind::Nobody:
            return true;
        case Owner::Kind::Store:
            return owner.name == source;
        case Owner::Kind::Email:
            return owner.name == email;
        }
        return false;
    }
};

// The projects and cards (by `oldId`) that the signer's partition deleted since
// a sign-out copied them here: copies from it that it no longer holds (deleted
// on another computer).
struct DeletedInPartition
{
    QSet<QString> projects;
    QSet<QString> cards;

    DeletedInPartition(const Selection& local, const CloudCopyLedger& ledger, const QString& source,
                       store::Store& synced)
    {
        collect(local.projects, projects, ledger, source, synced);
        collect(local.cards, cards, ledger, source, synced);
    }

    // Whether a task is in one of them: their deletion takes it, as deleting a
    // project takes its tasks.
    bool takes(const QMTask& task) const
    {
        return (task.project_id && projects.contains(*task.project_id))
            || (task.card_id && cards.contains(*task.card_id));
    }

private:
    template <class T>
    static void collect(const QList<T>& records, QSet<QString>& deleted, const CloudCopyLedger& ledger,
                        const QString& source, store::Store& synced)
    {
        for (const T& record : records) {
            if (!record.oldId || !record._id || !ledger.isCopyFrom(T::schema(), record, source))
                continue;
            T held;
            if (!synced.loadByPrimaryKey(T::schema(), store::Value(*record._id), held))
                deleted.insert(*record.oldId);
        }
    }
};

// What a sign-in does with the local records: moves the signer's records made
// or changed here (and nobody's), drops the signer's unchanged copies (their
// partition holds them already) and leaves every other user's records. The
// signer's tasks in a project their partition deleted meanwhile are deleted
// (deletes win), here and there.
struct SignInPlan
{
    Selection moving;
    Selection dropping;
    Selection staying;
    QList<QMTask> discarded;

    SignInPlan(const Selection& local, const LocalOwners& owners, const CloudCopyLedger& ledger,
               const SigningIn& signer, const DeletedInPartition& deleted)
    {
        split(local.projects, &Selection::projects, owners, ledger, signer);
        split(local.cards, &Selection::cards, owners, ledger, signer);
        split(local.tasks, &Selection::tasks, owners, ledger, signer);
        split(local.intervals, &Selection::intervals, owners, ledger, signer);
        split(local.repeats, &Selection::repeats, owners, ledger, signer);
        split(local.goals, &Selection::goals, owners, ledger, signer);
        split(local.settings, &Selection::settings, owners, ledger, signer);
        for (QList<QMTask>* tasks : {&moving.tasks, &dropping.tasks}) {
            tasks->removeIf([&](const QMTask& task) {
                if (!deleted.takes(task))
                    return false;
                discarded << task;
                return true;
            });
        }
    }

private:
    template <class T>
    void split(const QList<T>& records, QList<T> Selection::*list, const LocalOwners& owners,
               const CloudCopyLedger& ledger, const SigningIn& signer)
    {
        for (const T& record : records) {
            if (!signer.owns(owners.of(record)))
                (staying.*list) << record;
            else if (ledger.isUnchangedCopy(T::schema(), record, signer.source))
                (dropping.*list) << record;
            else
                (moving.*list) << record;
        }
    }
};

// Inside a write on the local store: writes down, for the records the ledger
// does not know yet, the user they belong to through what they refer to or
// through the signed-out session: the synced store in the ledger, or the
// e-mail in `partition_key` of a user whose synced store never opened. That
// session ends at the next sign-in or sign-out, and what they refer to may go
// meanwhile; they stay that user's.
void claimUnrecorded(store::Store& local, const Selection& records, const LocalOwners& owners, CloudCopyLedger& ledger)
{
    Selection::forEachList(records, [&](const auto& list) {
        for (const auto& record : list) {
            // Deleted meanwhile (it followed a deletion made elsewhere).
            auto current = record;
            if (!local.refresh(current))
                continue;
            const Owner owner = owners.of(record);
            if (owner.kind == Owner::Kind::Store && !ledger.sourceOf(record.schema(), record)) {
                ledger.claim(record.schema(), record, owner.name);
            } else if (owner.kind == Owner::Kind::Email && record.partition_key != owner.name) {
                auto claimed = record;
                claimed.partition_key = owner.name;
                local.update(claimed);
            }
        }
    });
}

// Inside a write on the local store: the signer's records that are copies
// from another user's synced store (they follow the signer's records now) are
// to be deleted there when that user next signs in here.
void noteMovedAway(const Selection& moving, CloudCopyLedger& ledger, const QString& signerSource)
{
    Selection::forEachList(moving, [&](const auto& list) {
        for (const auto& record : list) {
            if (const auto from = ledger.copiedFrom(record.schema(), record); from && *from != signerSource)
                ledger.movedAway(record.schema(), record, *from);
        }
    });
}

// Inside a write on the local store: the signer's records that were copies
// from another user's partition and entered the signer's under a new key: what
// that partition does to them until its user next signs in here follows them.
void noteHandedOver(const Selection& moving, const CloudCopyLedger& ledger, const LocalEditTimes& times,
                    HandOvers& handOvers, const QHash<std::pair<QString, QString>, QString>& newKeys,
                    const QString& signerSource)
{
    Selection::forEachList(moving, [&](const auto& list) {
        for (const auto& record : list) {
            const store::ObjectSchema& schema = record.schema();
            const auto from = ledger.copiedFrom(schema, record);
            const QString key = CloudCopyLedger::keyOf(schema, record);
            const QString newKey = newKeys.value({schema.className(), key});
            if (!from || *from == signerSource || newKey.isEmpty())
                continue;
            QStringList edited;
            for (const auto& [field, time] : times.of(schema.className(), key))
                edited << field;
            handOvers.noteHandedOver(
                {schema.className(), key, *from, newKey, signerSource, store::recordToJson(schema, record), edited});
        }
    });
}

// Inside a write on the synced store: the tasks of the projects (by `oldId`)
// deleted there now, as deleting a project takes them: those on its cards and
// those in it. Tasks added to it on another computer after this one copied
// it would otherwise stay there, unseen, pointing at a deleted project.
void removeTasksOfProjects(store::Store& synced, const QSet<QString>& projects)
{
    if (projects.isEmpty())
        return;
    QSet<QString> cards;
    for (const QMCard& card : synced.objects<QMCard>().toList()) {
        if (card.project_id && card.oldId && projects.contains(*card.project_id))
            cards.insert(*card.oldId);
    }
    for (QMTask& task : synced.objects<QMTask>().toList()) {
        if ((task.project_id && projects.contains(*task.project_id)) || (task.card_id && cards.contains(*task.card_id)))
            synced.remove(task);
    }
}

// Inside a write on the synced store: the records the sign-out copied from it
// that are no longer the signer's here are deleted there too: deleted while
// signed out, or moved into another user's project. A project deleted takes
// its tasks there, also those added on another computer.
void removeDeletedHere(store::Store& synced, const CloudCopyLedger& ledger, const QString& source,
                       const QSet<std::pair<QString, QString>>& signersKeys)
{
    QSet<QString> projects;
    for (const auto& [className, key] : ledger.keysFrom(source)) {
        if (signersKeys.contains({className, key}))
            continue;
        const store::ObjectSchema* schema = synced.schemaFor(className);
        if (!schema)
            continue;
        const auto value = CloudCopyLedger::keyValue(*schema, key);
        if (!value)
            continue;
        if (schema == &QMProject::schema()) {
            QMProject project;
            if (synced.loadByPrimaryKey(*schema, *value, project) && project.oldId)
                projects.insert(*project.oldId);
        }
        synced.removeByPrimaryKey(*schema, *value);
    }
    removeTasksOfProjects(synced, projects);
}

// Inside a write on the synced store of the new owner: what the old owner's
// partition did to the records handed over (seen here at the old owner's last
// sign-in) follows them: a deletion deletes the record (deletes win), the
// fields set there are set here, stamped as edits made here when they were
// seen. A field the new owner edited here since keeps their value. Answers
// the keys of the tasks deleted.
QStringList applyFollowUps(store::Store& synced, const QList<HandOvers::FollowUp>& followUps,
                           const LocalEditTimes& times, const QString& source)
{
    QStringList deletedTasks;
    for (const HandOvers::FollowUp& followUp : followUps) {
        const store::ObjectSchema* schema = synced.schemaFor(followUp.className);
        const auto key = schema ? CloudCopyLedger::keyValue(*schema, followUp.key) : std::nullopt;
        if (!key)
            continue;
        auto held = schema->makeObject();
        if (!synced.loadByPrimaryKey(*schema, *key, *held))
            continue;
        if (followUp.deletion) {
            synced.removeByPrimaryKey(*schema, *key);
            if (schema == &QMTask::schema())
                deletedTasks << followUp.key;
            continue;
        }
        const auto editedHere = times.of(followUp.className, followUp.key);
        store::FieldMask fields = 0;
        for (auto it = followUp.values.begin(); it != followUp.values.end(); ++it) {
            const store::Property* property = schema->property(it.key());
            if (!property || !HandOvers::follows(*property))
                continue;
            if (const auto edited = editedHere.find(it.key()); edited != editedHere.end() && edited->second >= followUp.time)
                continue;
            property->set(*held, store::valueFromJson(it.value(), property->type, property->name));
            fields |= store::FieldMask(1) << (property - schema->properties().data());
        }
        if (!fields)
            continue;
        synced.updateObject(*schema, *held);
        synced.stampEdit(*schema, *held, fields, times.carriedTime(source, followUp.time));
    }
    return deletedTasks;
}

// What the old owner's partition did, since this computer last saw them, to
// the records handed over from it: seen now that its owner signs in.
QList<HandOvers::FollowUp> followUpsSeenIn(store::Store& synced, const QList<HandOvers::Note>& handedOver,
                                           std::int64_t seenAt)
{
    QList<HandOvers::FollowUp> out;
    for (const HandOvers::Note& note : handedOver) {
        const store::ObjectSchema* schema = synced.schemaFor(note.className);
        const auto key = schema ? CloudCopyLedger::keyValue(*schema, note.oldKey) : std::nullopt;
        if (!key)
            continue;
        auto held = schema->makeObject();
        const bool holds = synced.loadByPrimaryKey(*schema, *key, *held);
        auto followUp = HandOvers::whatChanged(*schema, note.handed, note.editedHere, holds ? held.get() : nullptr);
        if (!followUp)
            continue;
        followUp->key = note.newKey;
        followUp->to = note.to;
        followUp->time = seenAt;
        out << *followUp;
    }
    return out;
}

// Copies from the signer's partition that follow another user's records now
// (moved signed out into their project) and leave with this sign-in: what the
// partition did to them since they were copied here follows them. A deletion
// deletes the local record (deletes win); fields set there, unedited here,
// take the partition's value as an edit made now, so the new owner's sign-in
// carries them.
struct LeavingCopies
{
    struct Change
    {
        const store::ObjectSchema* schema;
        std::shared_ptr<store::Object> local;
        std::optional<HandOvers::FollowUp> followUp;
    };
    QList<Change> changes;

    LeavingCopies(const Selection& staying, const CloudCopyLedger& ledger, const LocalEditTimes& times,
                  const QString& source, store::Store& synced)
    {
        Selection::forEachList(staying, [&](const auto& list) {
            for (const auto& record : list) {
                const store::ObjectSchema& schema = record.schema();
                if (!ledger.isCopyFrom(schema, record, source))
                    continue;
                const QString key = CloudCopyLedger::keyOf(schema, record);
                QStringList edited;
                for (const auto& [field, time] : times.of(schema.className(), key))
                    edited << field;
                auto held = schema.makeObject();
                const store::Property* pk = schema.primaryKey();
                const bool holds = pk && synced.loadByPrimaryKey(schema, pk->get(record), *held);
                auto local = std::make_shared<std::decay_t<decltype(record)>>(record);
                changes.append({&schema, local,
                                HandOvers::whatChanged(schema, store::recordToJson(schema, record), edited,
                                                       holds ? held.get() : nullptr)});
            }
        });
    }

    // Inside the write on the local file that begins the sign-in, before the
    // partition deletes their old keys: afterwards the partition no longer
    // tells a deletion made elsewhere from its own. Answers the keys of the
    // tasks deleted.
    QStringList apply(store::Store& local, CloudCopyLedger& ledger, HandOvers& handOvers, const QString& source) const
    {
        QStringList deletedTasks;
        for (const Change& change : changes) {
            const store::ObjectSchema& schema = *change.schema;
            ledger.handedOn(schema, *change.local, source);
            handOvers.noteLeft(schema.className(), CloudCopyLedger::keyOf(schema, *change.local));
            if (!change.followUp || !local.loadObject(schema, change.local->rowId(), *change.local))
                continue;
            if (change.followUp->deletion) {
                if (schema.className() == QMTask::schema().className())
                    deletedTasks << CloudCopyLedger::keyOf(schema, *change.local);
                local.removeObject(schema, *change.local);
                continue;
            }
            for (auto it = change.followUp->values.begin(); it != change.followUp->values.end(); ++it) {
                if (const store::Property* property = schema.property(it.key()))
                    property->set(*change.local, store::valueFromJson(it.value(), property->type, property->name));
            }
            local.updateObject(schema, *change.local);
        }
        return deletedTasks;
    }
};

// Inside the write on the synced store: leaves it exactly one settings record
// of the signer's. With none there, the signer's first local one made here, or
// else a new default one: a copy from the partition that it no longer holds was
// deleted there (the account's records deleted on another computer), and
// deletes win, so it would be deleted again. With one there, it stays, updated
// by the signer's own copy when that was changed here; with several (two
// first sign-ins at once), SettingsRecordMerge keeps one.
// Answers the signer's local record it carried, if any.
std::optional<QMSettings> settleSettings(store::Store& synced, const SignInPlan& plan, const CloudCopyLedger& ledger,
                                         const SigningIn& signer, const SignedOutEdits& edits)
{
    const QList<QMSettings> existing = selectAll<QMSettings>(synced);
    std::optional<QMSettings> chosen;
    if (existing.isEmpty()) {
        for (const QMSettings& mine : plan.moving.settings) {
            if (ledger.copiedFrom(QMSettings::schema(), mine) != signer.source) {
                chosen = mine;
                break;
            }
        }
        if (!chosen)
            chosen = RealmManager::defaultSettings();
    } else {
        const store::ObjectSchema& schema = QMSettings::schema();
        for (const QMSettings& mine : plan.moving.settings) {
            for (const QMSettings& there : existing) {
                if (CloudCopyLedger::keyOf(schema, mine) == CloudCopyLedger::keyOf(schema, there))
                    chosen = mine;
            }
        }
    }
    if (chosen)
        carryInto(synced, QList<QMSettings>{*chosen}, signer.email, edits);
    SettingsRecordMerge::keepOne(synced);
    if (chosen && !chosen->isManaged())
        return std::nullopt; // a new default one, not a local record
    return chosen;
}

// What a sign-in's write into the partition carried of the local records, for
// the partition's note of the copy: each as it stands locally, and the other
// user's partition it was a copy from when it follows the signer's records now.
QList<SignInCopyJournal::Carried> carriedRecords(const Selection& moving, const std::optional<QMSettings>& settings,
                                                 const CloudCopyLedger& ledger, const SignedOutEdits& edits)
{
    QList<SignInCopyJournal::Carried> out;
    const auto add = [&](const auto& record) {
        const auto from = ledger.copiedFrom(record.schema(), record);
        const QString className = record.schema().className();
        const QString key = CloudCopyLedger::keyOf(record.schema(), record);
        out.append({className, store::recordToJson(record.schema(), record),
                    from && *from != edits.source ? *from : QString(),
                    edits.newKeys ? edits.newKeys->value({className, key}) : QString()});
    };
    Selection::forEachList(moving, [&](const auto& list) {
        for (const auto& record : list) {
            if constexpr (!std::is_same_v<std::decay_t<decltype(record)>, QMSettings>)
                add(record);
        }
    });
    if (settings)
        add(*settings);
    return out;
}

// Inside a write on the local store: the program uses the first settings record
// a store yields, so other users' settings left in the file go after the ones
// just copied back, unchanged, and the user who signed out keeps using theirs.
void putSettingsLast(store::Store& local, QList<QMSettings>& others, const QList<QMSettings>& copied)
{
    QSet<QString> copiedKeys;
    for (const QMSettings& settings : copied)
        copiedKeys.insert(CloudCopyLedger::keyOf(QMSettings::schema(), settings));
    for (QMSettings& settings : others) {
        if (copiedKeys.contains(CloudCopyLedger::keyOf(QMSettings::schema(), settings)) || !local.refresh(settings))
            continue;
        QMSettings moved = store::unsavedCopy(settings);
        local.remove(settings);
        local.add(moved);
    }
}

// The local store (the process default), or nothing with the failure printed.
std::shared_ptr<store::Store> openLocalStore()
{
    try {
        auto local = store::Store::openDefault();
        // Also when the program's own instance of it had been let go meanwhile.
        LocalEditTimes::attach(*local);
        return local;
    } catch (const StoreError& error) {
        print("Migration error: " + error.description());
        return nullptr;
    }
}

} // namespace

bool RealmManager::migrateLocalDataToCloud()
{
    if (!realm) {
        print("Migration error: Cloud Realm is not initialized");
        return false;
    }
    const QString email = signedInEmail();
    const std::shared_ptr<store::Store> local = openLocalStore();
    if (!local)
        return false;
    // The synced store never opened (signed out meanwhile): nothing moves.
    if (local == realm) {
        print("Data migration to cloud realm completed successfully.");
        return true;
    }
    if (!finishInterruptedSignIns(*local))
        return false;
    // Two transactions in two files: the local file notes the copy, the
    // partition's write keeps what it carried, the local half removes the
    // records and the note. Wherever the program ends, the next start finishes it
    // (finishInterruptedSignIns).
    bool carried = false;
    try {
        Selection selected(*local);
        CloudCopyLedger ledger(*local);
        const LocalOwners owners(selected, ledger);
        const SigningIn signer{realm->path(), email};
        const DeletedInPartition deletedThere(selected, ledger, signer.source, *realm);
        SignInPlan plan(selected, owners, ledger, signer, deletedThere);
        LocalEditTimes times(*local);
        HandOvers handOvers(*local);
        const LeavingCopies leaving(plan.staying, ledger, times, signer.source, *realm);
        const QList<HandOvers::Note> handedOverFromSigner = handOvers.handedOverFrom(signer.source);
        const QList<HandOvers::FollowUp> followUps = handOvers.followUpsFor(signer.source);
        QHash<std::pair<QString, QString>, QString> newKeys;
        const SignedOutEdits edits{ledger, times, signer.source, &newKeys, handOvers.left()};
        QString copyId;
        QStringList deletedTasks;
        // What the signer's partition did to the records that left it (handed
        // over here, or leaving now) is taken before the partition deletes
        // their old keys, in the write that begins the copy.
        local->write([&] {
            copyId = SignInCopyJournal::begin(*local, signer.source);
            if (!handedOverFromSigner.isEmpty()) {
                const std::int64_t seenAt = times.nextTime();
                for (const HandOvers::FollowUp& followUp : followUpsSeenIn(*realm, handedOverFromSigner, seenAt))
                    handOvers.noteFollowUp(followUp);
                handOvers.forgetHandedOverFrom(signer.source);
            }
            deletedTasks = leaving.apply(*local, ledger, handOvers, signer.source);
        });
        for (const QString& key : deletedTasks)
            removeTaskReminder(key);
        SessionSteps::reach(SessionStep::SignInNoted);
        SignInCopyJournal::Copy copy;
        copy.editClock = times.lastTime();
        realm->write([&] {
            plan.moving.carryRecordsInto(*realm, email, edits);
            removeDeletedHere(*realm, ledger, signer.source,
                              plan.moving.keys() + plan.dropping.keys());
            deletedTasks = applyFollowUps(*realm, followUps, times, signer.source);
            const auto settings = settleSettings(*realm, plan, ledger, signer, edits);
            copy.carried = carriedRecords(plan.moving, settings, ledger, edits);
            SignInCopyJournal::write(*realm, copyId, copy);
        });
        carried = true;
        // A task's reminder goes by its key: it follows the key it took, and
        // goes with the task.
        for (auto it = newKeys.cbegin(); it != newKeys.cend(); ++it) {
            if (it.key().first == QMTask::schema().className())
                moveTaskReminder(it.key().second, it.value());
        }
        for (const QMTask& task : plan.discarded) {
            if (task._id)
                deletedTasks << task._id->toString();
        }
        for (const QString& key : deletedTasks)
            removeTaskReminder(key);
        SessionSteps::reach(SessionStep::SignInCopiedToPartition);
        local->write([&] {
            noteMovedAway(plan.moving, ledger, signer.source);
            noteHandedOver(plan.moving, ledger, times, handOvers, newKeys, signer.source);
            plan.moving.removeFrom(*local);
            plan.dropping.removeFrom(*local);
            removeSelected(*local, plan.discarded);
            handOvers.forgetFollowUpsFor(signer.source);
            handOvers.forgetLeft(plan.moving.keys());
            // Forgotten first: a copy from the signer's store that stays (it
            // follows another user's project now) is claimed for its new owner.
            ledger.forget(signer.source);
            claimUnrecorded(*local, plan.staying, owners, ledger);
            ledger.setSignedOutUser(std::nullopt);
            SignInCopyJournal::end(*local, signer.source);
            // A sign-out that was under way is over.
            PendingSignOut::clear(*local);
        });
        SessionSteps::reach(SessionStep::SignInFinishedLocally);
        SignInCopyJournal::clearAfterCopy(*realm);
    } catch (const StoreError& error) {
        if (carried) {
            // The partition has the records; the local file keeps them, with the
            // note that finishes the copy before the next sign-out or at the next
            // start, instead of sending them again.
            print("Migration error: " + error.description()
                  + " (the records are in the synced store; this computer finishes the copy later)");
        } else {
            print("Migration error: " + error.description());
        }
        return false;
    }
    print("Data migration to cloud realm completed successfully.");
    return true;
}

bool RealmManager::migrateCloudDataToLocal(const std::optional<QString>& leavingEmail)
{
    if (!realm) {
        print("Migration error: Cloud Realm is not accessible");
        return false;
    }
    const std::shared_ptr<store::Store> local = openLocalStore();
    if (!local)
        return false;
    // A sign-in whose local half never ran is finished before its records come back.
    if (!finishInterruptedSignIns(*local))
        return false;
    try {
        Selection selected(*realm);
        Selection here(*local);
        CloudCopyLedger ledger(*local);
        const LocalOwners owners(here, ledger);
        if (local == realm) {
            // Signed out before the synced store opened: the records are the
            // file's own, not copies to remember. What is made from now on is
            // still the leaving user's, known by their e-mail only.
            local->write([&] {
                selected.copyRecordsInto(*local, std::nullopt);
                copyInto(*local, selected.settings, std::nullopt);
                claimUnrecorded(*local, here, owners, ledger);
                if (leavingEmail) {
                    ledger.setSignedOutUser(CloudCopyLedger::SignedOutUser{QString(), *leavingEmail});
                    PendingSignOut::note(*local, *leavingEmail);
                }
            });
        } else {
            const QString source = realm->path();
            const auto* session = qobject_cast<store::SyncSession*>(realm->attachment());
            // The copies are no edits made here: they leave the local edit times alone.
            local->writeFromRemote([&] {
                claimUnrecorded(*local, here, owners, ledger);
                selected.copyRecordsInto(*local, std::nullopt, &ledger, source);
                copyInto(*local, selected.settings, std::nullopt, &ledger, source);
                putSettingsLast(*local, here.settings, selected.settings);
                ledger.setSignedOutUser(CloudCopyLedger::SignedOutUser{source, leavingEmail.value_or(QString())});
                LocalEditTimes times(*local);
                // What is copied holds the partition's values: no edit made here.
                times.forget(selected.keys());
                if (session)
                    times.raiseFloor(source, session->latestStamp());
                if (leavingEmail)
                    PendingSignOut::note(*local, *leavingEmail);
            });
        }
    } catch (const StoreError& error) {
        print("Migration error: " + error.description());
        return false;
    }
    print("Data migration from cloud realm completed successfully.");
    return true;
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
