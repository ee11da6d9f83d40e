/*
 * Keeps at most one write transaction open on a store, with its state in m_write from openWrite
 * until commitWrite or cancelWrite. Record methods refuse to run without it, change the table
 * through kept statements, and note row ids or deleted keys in m_write->touched. commitWrite gives
 * those notes to the sync hook while a rollback is still possible, then uses them to mark the
 * changed classes. m_version moves when records change and also on a rollback.
 */
#include "store/StoreInternal.h"

// The write path: a transaction from begin to commit with its sync hooks
// (what a write in progress is: Store::WriteInProgress in Store.h), and the
// records it adds, changes and deletes. Bulk writes are in StoreBulk.cpp;
// who hears of a commit, in StoreObserve.cpp.

namespace store {

void Store::requireWrite(const char* what) const
{
    requireOpen();
    if (!m_write)
        throw StoreError(StoreError::Kind::Usage,
                         QString("Cannot %1 outside of a write transaction").arg(QString::fromLatin1(what)));
}

void Store::write(const std::function<void()>& body)
{
    runWrite(body, WriteInProgress::Origin::Local, WriteInProgress::Checkpoint::AfterCommit);
}

// While moreFollow is true the log is not moved into the file after the commit. Of three batches
// sent with true, true and false, only the last may do so, and only if the log has reached
// m_checkpointPages.
void Store::writeFromRemote(const std::function<void()>& body, bool moreFollow)
{
    runWrite(body, WriteInProgress::Origin::Remote,
             moreFollow ? WriteInProgress::Checkpoint::Held : WriteInProgress::Checkpoint::AfterCommit);
}

void Store::runWrite(const std::function<void()>& body, WriteInProgress::Origin origin,
                     WriteInProgress::Checkpoint checkpoint)
{
    // Stays outside the try: when a write is already running openWrite throws, and a cancelWrite
    // here would roll back that other transaction.
    openWrite(origin, checkpoint);
    try {
        body();
    } catch (const StoreError&) {
        cancelWrite();
        throw;
    } catch (const std::exception& e) {
        // The rollback comes before the exception leaves, so a body takes effect as a whole or not
        // at all. Foreign exceptions become a StoreError, while StoreErrors pass unchanged and
        // keep their kind.
        cancelWrite();
        throw StoreError(StoreError::Kind::Write, QString::fromUtf8(e.what()));
    } catch (...) {
        cancelWrite();
        throw;
    }
    commitWrite();
}

// Nothing here rolls back when the caller's code throws; the caller must end the write with
// commitWrite or cancelWrite.
void Store::beginWrite()
{
    openWrite(WriteInProgress::Origin::Local, WriteInProgress::Checkpoint::AfterCommit);
}

void Store::openWrite(WriteInProgress::Origin origin, WriteInProgress::Checkpoint checkpoint)
{
    requireOpen();
    if (m_write)
        throw StoreError(StoreError::Kind::Usage, "The store is already in a write transaction");
    if (m_config.readOnly)
        throw StoreError(StoreError::Kind::Usage, "Cannot write to a read-only store");
    requireSoundFile();
    // IMMEDIATE takes the write lock now, so a competing writer shows up here and not halfway
    // through the body. m_write is set only after this succeeds, so a failed begin leaves no write
    // in progress.
    if (sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        throwSqlite(StoreError::Kind::Write, "Unable to begin a write transaction");
    m_write.emplace();
    m_write->origin = origin;
    m_write->checkpoint = checkpoint;
}

// In this order: the sync hook queues the changes inside the transaction, the
// commit, the log moved into the file, observers scheduled, the sync hook told.
void Store::commitWrite()
{
    requireWrite("commit");
    // A write that only ran executeRaw or stampEdit leaves both lists empty: it is still
    // committed, but the sync hooks are skipped.
    const bool touched = !m_write->touched.upsertedRows.empty() || !m_write->touched.deletedKeys.empty();
    const bool syncHooksRun = touched && m_write->syncHooksRun();
    if (syncHooksRun && m_beforeCommit) {
        try {
            m_beforeCommit(m_write->touched);
        } catch (...) {
            cancelWrite();
            throw;
        }
    }
    const int committed = sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
    if (committed != SQLITE_OK) {
        // Copied before cancelWrite, whose ROLLBACK replaces the connection's error text.
        const QString message = QString::fromUtf8(sqlite3_errmsg(m_db));
        cancelWrite();
        throw StoreError(StoreError::Kind::Write, "Unable to commit the write transaction: " + message);
    }
    // The write ends here, before the checkpoint, which SQLite refuses inside a write transaction,
    // and before m_afterCommit, which may thus begin a new write. The notes are moved out first
    // because the reset destroys them.
    const WriteInProgress done = std::move(*m_write);
    m_write.reset();
    if (m_walPages >= m_checkpointPages && done.checkpoint == WriteInProgress::Checkpoint::AfterCommit)
        checkpointBeside();
    for (const auto& [cls, rows] : done.touched.upsertedRows)
        markChanged(cls);
    for (const auto& [cls, keys] : done.touched.deletedKeys)
        markChanged(cls);
    if (!m_changedSinceDelivery.empty())
        scheduleDelivery();
    if (syncHooksRun && m_afterCommit)
        m_afterCommit();
}

// Does nothing without an open write, so runWrite may call it after the body has already
// cancelled. The result of ROLLBACK is ignored because SQLite ends the transaction by itself after
// some errors, and the command then fails harmlessly.
void Store::cancelWrite()
{
    if (!m_db || !m_write)
        return;
    sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    m_write.reset();
    ++m_version; // what was read inside the transaction is gone
}

void Store::setSyncHooks(std::function<void(const CommitInfo&)> beforeCommit, std::function<void()> afterCommit)
{
    m_beforeCommit = std::move(beforeCommit);
    m_afterCommit = std::move(afterCommit);
}

// Works inside a write or alone; openWrite has already checked the file in the first case, so the
// check is made only in the second. The change is not noted in touched and does not move
// m_version, so the hooks and observers are not told of it.
void Store::executeRaw(const QString& sql, const QVariantList& arguments)
{
    if (!m_write)
        requireSoundFile();
    sqlite3_stmt* stmt = statement(sql);
    StatementUse use{stmt};
    for (int i = 0; i < arguments.size(); ++i)
        bindVariant(stmt, i + 1, arguments[i]);
    const int rc = sqlite3_step(stmt);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW)
        throwSqlite(StoreError::Kind::Write, "Unable to update the store's bookkeeping");
}

void Store::addObject(const ObjectSchema& schema, Object& record, UpdatePolicy policy)
{
    std::vector<Value> values;
    values.reserve(schema.properties().size());
    for (const auto& p : schema.properties())
        values.push_back(p.get(record));
    record.m_rowId = addValues(schema, values, policy);
    record.m_storeSerial = m_serial;
}

// The values must follow the order of schema.properties(). Returns the row id, whether the record
// was inserted, updated or found to hold the same values.
std::int64_t Store::addValues(const ObjectSchema& schema, const std::vector<Value>& values, UpdatePolicy policy)
{
    requireWrite("add a record");
    const auto& properties = schema.properties();
    if (values.size() != properties.size())
        throw StoreError(StoreError::Kind::Usage,
                         QString("A %1 record has %2 fields, not %3").arg(schema.className()).arg(properties.size()).arg(values.size()));
    const Property* pk = schema.primaryKey();
    TableStatements& t = statementsFor(schema);
    m_boundTexts.clear();
    // One insert; adding or updating turns to the stored record only when the key is taken.
    int rc;
    {
        // The block ends the insert's use before updateRow clears m_boundTexts, which holds the
        // texts bound to it.
        StatementUse use{t.insert};
        for (size_t i = 0; i < properties.size(); ++i)
            bindField(t.insert, int(i) + 1, values[i], properties[i], &m_boundTexts);
        rc = sqlite3_step(t.insert);
    }
    if (rc == SQLITE_DONE) {
        const std::int64_t row = sqlite3_last_insert_rowid(m_db);
        m_write->touched.upsertedRows[schema.className()].insert(row);
        ++m_version;
        return row;
    }
    // pk points into the properties vector, so the distance from its start is the key's index: a
    // key declared third is values[2].
    const Value* key = pk ? &values[size_t(pk - properties.data())] : nullptr;
    // This compares the extended code 2067, not the plain SQLITE_CONSTRAINT 19, so the connection
    // must report extended codes. A failed insert undoes only itself, and the transaction stays
    // usable for the update below.
    if (rc != SQLITE_CONSTRAINT_UNIQUE || !key)
        throwSqlite(StoreError::Kind::Write, "Unable to add a record of type '" + schema.className() + "'");
    if (policy != UpdatePolicy::Modified)
        throw StoreError(StoreError::Kind::Constraint,
                         QString("Attempting to create an object of type '%1' with an existing primary key value '%2'.")
                             .arg(schema.className(), key->isNull() ? QString("null") : key->debugText()));
    std::int64_t row = 0;
    {
        StatementUse use{t.findByKey};
        // Bound with bindField like the insert, so a null in a required key is looked up in the
        // same form that the insert tried to store.
        bindField(t.findByKey, 1, *key, *pk);
        if (sqlite3_step(t.findByKey) != SQLITE_ROW)
            throwSqlite(StoreError::Kind::Write, "Unable to add a record of type '" + schema.className() + "'");
        row = sqlite3_column_int64(t.findByKey, 0);
    }
    if (updateRow(schema, row, values))
        ++m_version;
    return row;
}

// Writes the fields that differ; false when the row held these values already.
bool Store::updateRow(const ObjectSchema& schema, std::int64_t row, const std::vector<Value>& values)
{
    const auto& properties = schema.properties();
    sqlite3_stmt* stmt = statementsFor(schema).update;
    m_boundTexts.clear();
    const int n = int(properties.size());
    // The sync queue sends only the fields a local change changed.
    std::optional<FieldMask> changed;
    // Must run before the update, after which the stored and new values no longer differ. A mask
    // has one bit per field, so a record with more than 64 fields gets none.
    if (m_beforeCommit && m_write->syncHooksRun() && properties.size() <= 64)
        changed = changedFields(schema, row, values);
    StatementUse use{stmt};
    for (int i = 0; i < n; ++i) {
        // Each value is bound twice, to be set and to be compared. With three fields the new
        // values are 1 to 3, the row is 4 and the comparisons are 5 to 7.
        bindField(stmt, i + 1, values[size_t(i)], properties[size_t(i)], &m_boundTexts);
        bindField(stmt, n + 2 + i, values[size_t(i)], properties[size_t(i)], &m_boundTexts);
    }
    sqlite3_bind_int64(stmt, n + 1, row);
    const int rc = sqlite3_step(stmt);
    if (rc != SQLITE_DONE) {
        if ((rc & 0xFF) == SQLITE_CONSTRAINT)
            throw StoreError(StoreError::Kind::Constraint,
                             QString("Changing the %1 record would duplicate an existing primary key value.")
                                 .arg(schema.className()));
        throwSqlite(StoreError::Kind::Write, "Unable to change a record of type '" + schema.className() + "'");
    }
    // Zero changes means equal values or no such row; updateObject looks further to tell the two
    // apart.
    if (sqlite3_changes(m_db) == 0)
        return false;
    m_write->touched.upsertedRows[schema.className()].insert(row);
    // Masks of repeated updates in one write add up: field 0 and later field 2 give 1 | 4 = 5.
    if (changed)
        m_write->touched.changedFields[schema.className()][row] |= *changed;
    return true;
}

// The statement answers 0 or 1 per field, and field i sets bit i: answers 1, 0, 1 give mask 5. A
// missing row gives 0. Texts are added to m_boundTexts, which updateRow has cleared beforehand.
FieldMask Store::changedFields(const ObjectSchema& schema, std::int64_t row, const std::vector<Value>& values)
{
    const auto& properties = schema.properties();
    sqlite3_stmt* stmt = statementsFor(schema).differences;
    StatementUse use{stmt};
    for (size_t i = 0; i < properties.size(); ++i)
        bindField(stmt, int(i) + 1, values[i], properties[i], &m_boundTexts);
    sqlite3_bind_int64(stmt, int(properties.size()) + 1, row);
    FieldMask mask = 0;
    if (sqlite3_step(stmt) == SQLITE_ROW) {
        for (int i = 0; i < int(properties.size()); ++i) {
            if (sqlite3_column_int(stmt, i) != 0)
                mask |= FieldMask(1) << i;
        }
    }
    return mask;
}

void Store::updateObject(const ObjectSchema& schema, Object& record)
{
    requireWrite("change a record");
    if (!record.isManaged() || record.m_storeSerial != m_serial)
        throw StoreError(StoreError::Kind::Usage,
                         QString("The %1 record is not stored in the store at '%2'").arg(schema.className(), m_config.path));
    std::vector<Value> values;
    values.reserve(schema.properties().size());
    for (const auto& p : schema.properties())
        values.push_back(p.get(record));
    if (updateRow(schema, record.m_rowId, values)) {
        ++m_version;
        return;
    }
    // Stepped only to see whether the row exists, without reading its fields. An unchanged record
    // is fine, but a deleted one must not pass as saved.
    sqlite3_stmt* exists = statementsFor(schema).load;
    StatementUse useExists{exists};
    sqlite3_bind_int64(exists, 1, record.m_rowId);
    if (sqlite3_step(exists) != SQLITE_ROW)
        throw StoreError(StoreError::Kind::Usage,
                         QString("The %1 record has been deleted or invalidated.").arg(schema.className()));
}

void Store::removeObject(const ObjectSchema& schema, Object& record)
{
    requireWrite("delete a record");
    if (!record.isManaged() || record.m_storeSerial != m_serial)
        throw StoreError(StoreError::Kind::Usage,
                         QString("The %1 record is not stored in the store at '%2'").arg(schema.className(), m_config.path));
    // Goes through removeWhere so that the key is noted for the sync hook. If the row is already
    // gone nothing is deleted, yet the record is still detached from the store.
    Query q{&schema, "\"_row\" = ?", {{record.m_rowId, FieldType::Int}}, {}};
    removeWhere(q);
    record.m_rowId = 0;
    record.m_storeSerial = 0;
}

void Store::removeWhere(const Query& query)
{
    requireWrite("delete records");
    const ObjectSchema& schema = *query.schema;
    const QString table = quoted(schema.className());
    const QString where = query.where.isEmpty() ? QString() : " WHERE " + query.where;
    // Keys are read before the DELETE, since afterwards they cannot be. Without a primary key,
    // SELECT NULL still gives one null entry per row, so the deletion is noted all the same. Both
    // statements use the same condition and bindings; an empty condition removes every record of
    // the class.
    std::vector<Value> keys;
    {
        const Property* pk = schema.primaryKey();
        sqlite3_stmt* stmt = statement("SELECT " + (pk ? quoted(pk->column) : QString("NULL")) + " FROM " + table + where);
        StatementUse use{stmt};
        bindAll(stmt, query.bindings);
        while (sqlite3_step(stmt) == SQLITE_ROW)
            keys.push_back(pk ? readValue(stmt, 0, *pk) : Value());
    }
    if (keys.empty())
        return;
    sqlite3_stmt* stmt = statement("DELETE FROM " + table + where);
    StatementUse use{stmt};
    bindAll(stmt, query.bindings);
    if (sqlite3_step(stmt) != SQLITE_DONE)
        throwSqlite(StoreError::Kind::Write, "Unable to delete records of type '" + schema.className() + "'");
    auto& deleted = m_write->touched.deletedKeys[schema.className()];
    deleted.insert(deleted.end(), keys.begin(), keys.end());
    ++m_version;
}

void Store::removeByPrimaryKey(const ObjectSchema& schema, const Value& key)
{
    const Property* pk = schema.primaryKey();
    if (!pk)
        throw StoreError(StoreError::Kind::Usage, schema.className() + " has no primary key");
    removeWhere(Query{&schema, primaryKeyExpression(*pk) + " = ifnull(?, '')", {{key, pk->type}}, {}});
}

// removeByPrimaryKey has to come first: it throws outside a write, which makes the use of m_write
// below valid. An ObjectId key is noted even when no record matched.
void Store::removeHandedOver(const ObjectSchema& schema, const Value& key)
{
    removeByPrimaryKey(schema, key);
    if (key.holds<ObjectId>())
        m_write->touched.handedOverKeys[schema.className()].insert(key.get<ObjectId>().toString());
}

// Stamps are appended, not merged, so several edits of one row keep their own fields and time, in
// call order.
void Store::stampEdit(const ObjectSchema& schema, const Object& record, FieldMask fields, std::int64_t time)
{
    requireWrite("stamp an edit");
    m_write->touched.editTimes[schema.className()][record.rowId()].emplace_back(fields, time);
}

} // namespace store
