/*
 * Keeps, in the local file, the time at which each field of a record was last changed by a commit.
 * Once `attach` has set the hook, each commit reported by the store goes to `record`, which drops
 * the stamps of deleted records and gives the changed fields one new time from `nextTime`. The
 * remaining methods read, move or drop those stamps, and work out the stamp an edit takes in a
 * given partition. All state is in two tables, so a `LocalEditTimes` can be made for one call and
 * thrown away. The tables are created by the first write; until then, reads answer as if nothing
 * had been edited.
 */
#include "services/RealmManagerEditTimes.h"

#include "services/RealmManagerCopyLedger.h"
#include "store/SyncRules.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

const QString kEdits = QStringLiteral("__local_edits");
// Holds the last edit time under "time", and one floor per synced store under the name `floorName`
// gives.
const QString kClock = QStringLiteral("__local_edit_clock");

// Asked before each read or delete, since SQLite rejects a statement that names a missing table,
// and a file without edits has none.
bool tableExists(store::Store& local, const QString& name)
{
    return !local.selectRaw("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?", {name}).isEmpty();
}

} // namespace

void LocalEditTimes::attach(store::Store& local)
{
    // The hook belongs to the store: it cannot outlive it.
    local.setSyncHooks([&local](const store::CommitInfo& info) { LocalEditTimes(local).record(info); }, {});
}

// Safe to repeat before each write. The primary keys are also what the ON CONFLICT clauses below
// rely on to update a row instead of adding a second.
void LocalEditTimes::createTables()
{
    m_local.executeRaw("CREATE TABLE IF NOT EXISTS \"" + kEdits
                       + "\" (class TEXT NOT NULL, key TEXT NOT NULL, field TEXT NOT NULL, time INTEGER NOT NULL,"
                         " PRIMARY KEY (class, key, field))");
    m_local.executeRaw("CREATE TABLE IF NOT EXISTS \"" + kClock + "\" (name TEXT PRIMARY KEY, value INTEGER NOT NULL)");
}

// 0 stands for a missing table as well as a missing name, so a first edit and an unset floor need
// no special case.
std::int64_t LocalEditTimes::number(const QString& name) const
{
    if (!tableExists(m_local, kClock))
        return 0;
    const auto rows = m_local.selectRaw("SELECT value FROM \"" + kClock + "\" WHERE name = ?", {name});
    return rows.isEmpty() ? 0 : rows.first().first().toLongLong();
}

void LocalEditTimes::setNumber(const QString& name, std::int64_t value)
{
    createTables();
    m_local.executeRaw("INSERT INTO \"" + kClock + "\" (name, value) VALUES (?, ?)"
                       " ON CONFLICT (name) DO UPDATE SET value = excluded.value",
                       {name, qint64(value)});
}

// The same clock as a synced store's commits, never behind the previous edit
// here. What a partition had seen is added per user when the edits are
// carried there (`carriedTime`): the file holds several users' records, and
// one user's stamps must not decide another's conflicts.
std::int64_t LocalEditTimes::nextTime()
{
    const std::int64_t time = store::SyncRules::changeTime(QDateTime::currentMSecsSinceEpoch(), number("time"), 0);
    // Stored before it is returned, so that the next call starts from it; this is why the caller
    // has to be inside a write.
    setNumber("time", time);
    return time;
}

QString LocalEditTimes::floorName(const QString& source)
{
    return "floor:" + source;
}

// A floor only goes up: at 500, a call with 300 changes nothing and one with 700 stores 700.
void LocalEditTimes::raiseFloor(const QString& source, std::int64_t time)
{
    if (time > number(floorName(source)))
        setNumber(floorName(source), time);
}

// Works from the edit's own time, not the present one, and stores nothing, so asking does not
// advance the clock.
std::int64_t LocalEditTimes::carriedTime(const QString& source, std::int64_t time) const
{
    return store::SyncRules::changeTime(time, 0, number(floorName(source)));
}

void LocalEditTimes::record(const store::CommitInfo& info)
{
    // Deletions come first, so stamps written further down for the same key in this commit are
    // kept.
    if (!info.deletedKeys.empty() && tableExists(m_local, kEdits)) {
        for (const auto& [cls, keys] : info.deletedKeys) {
            QJsonArray texts;
            for (const store::Value& key : keys)
                texts.append(key.isNull() ? QString() : key.debugText());
            m_local.executeRaw("DELETE FROM \"" + kEdits + "\" WHERE class = ? AND key IN (SELECT value FROM json_each(?))",
                               {cls, QJsonDocument(texts).toJson(QJsonDocument::Compact)});
        }
    }
    // A commit that only deletes ends here and leaves the clock where it was.
    if (info.changedFields.empty())
        return;
    createTables();
    // Taken once, so all fields changed in one commit share the same time.
    const std::int64_t time = nextTime();
    for (const auto& [cls, rows] : info.changedFields) {
        const store::ObjectSchema* schema = m_local.schemaFor(cls);
        if (!schema)
            continue;
        for (const auto& [row, mask] : rows) {
            auto record = schema->makeObject();
            if (!m_local.loadObject(*schema, row, *record))
                continue;
            const QString key = CloudCopyLedger::keyOf(*schema, *record);
            for (std::size_t i = 0; i < schema->properties().size(); ++i) {
                // Bit i stands for the schema's property i: a mask of 5 (binary 101) stamps
                // properties 0 and 2. The 1 is cast first so that the shift has the width of the
                // mask, not of an int.
                if (mask & (store::FieldMask(1) << i))
                    m_local.executeRaw("INSERT INTO \"" + kEdits + "\" (class, key, field, time) VALUES (?, ?, ?, ?)"
                                       " ON CONFLICT (class, key, field) DO UPDATE SET time = excluded.time",
                                       {cls, key, schema->properties()[i].name, qint64(time)});
            }
        }
    }
}

bool LocalEditTimes::anyOf(const QString& className, const QString& key) const
{
    return tableExists(m_local, kEdits)
        && !m_local.selectRaw("SELECT 1 FROM \"" + kEdits + "\" WHERE class = ? AND key = ? LIMIT 1", {className, key})
                .isEmpty();
}

void LocalEditTimes::forget(const QSet<std::pair<QString, QString>>& records)
{
    if (records.isEmpty() || !tableExists(m_local, kEdits))
        return;
    // Class and key are matched as a pair: forgetting (A, 1) and (B, 2) leaves the stamps of (A,
    // 2) alone.
    QJsonArray pairs;
    for (const auto& [className, key] : records)
        pairs.append(QJsonArray{className, key});
    m_local.executeRaw("DELETE FROM \"" + kEdits + "\" WHERE (class, key) IN"
                       " (SELECT json_extract(value, '$[0]'), json_extract(value, '$[1]') FROM json_each(?))",
                       {QJsonDocument(pairs).toJson(QJsonDocument::Compact)});
}

// The bound is inclusive: with stamps 100, 200 and 201, a `time` of 200 leaves just 201, an edit
// still to be carried.
void LocalEditTimes::forgetUpTo(const QString& className, const QString& key, std::int64_t time)
{
    if (tableExists(m_local, kEdits))
        m_local.executeRaw("DELETE FROM \"" + kEdits + "\" WHERE class = ? AND key = ? AND time <= ?",
                           {className, key, qint64(time)});
}

// `newKey` must not yet have stamps for the same fields, or the table's primary key makes the
// update fail.
void LocalEditTimes::moveTo(const QString& className, const QString& key, const QString& newKey)
{
    if (tableExists(m_local, kEdits))
        m_local.executeRaw("UPDATE \"" + kEdits + "\" SET key = ? WHERE class = ? AND key = ?", {newKey, className, key});
}

std::map<QString, std::int64_t> LocalEditTimes::of(const QString& className, const QString& key) const
{
    std::map<QString, std::int64_t> times;
    if (!tableExists(m_local, kEdits))
        return times;
    for (const auto& row : m_local.selectRaw("SELECT field, time FROM \"" + kEdits + "\" WHERE class = ? AND key = ?",
                                             {className, key}))
        times[row[0].toString()] = row[1].toLongLong();
    return times;
}
