/*
 * Runs prepared reads and turns their rows into row numbers, versions, totals, filled records or
 * plain variants. Query reads take a statement from readStatement() and bind the query's values,
 * while reads by key or row use the schema's own cached statements and reset them through
 * StatementUse. Stepping goes on until SQLite reports the end, and any other result code is thrown
 * as a StoreError. Records are stamped with their row and this store's serial once their
 * properties are set.
 */
#include "store/StoreInternal.h"

// Reading records: selections, counts and totals, whole records.

namespace store {

std::vector<std::int64_t> Store::selectRows(const Query& query)
{
    auto stmt = readStatement(ReadKey::Reads::Rows, query);
    stmt.bind(query.bindings);
    std::vector<std::int64_t> rows;
    int rc;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW)
        rows.push_back(sqlite3_column_int64(stmt.get(), 0));
    // The loop also stops on an error, so only SQLITE_DONE proves the list complete; a partial
    // list is never returned.
    if (rc != SQLITE_DONE)
        throwSqlite(StoreError::Kind::Write, "Unable to read " + query.schema->className());
    return rows;
}

// Pairs each row number with a second number, its revision, which lets deliver() notice a changed
// record without loading it.
std::vector<RowVersion> Store::selectRowVersions(const Query& query)
{
    auto stmt = readStatement(ReadKey::Reads::RowVersions, query);
    stmt.bind(query.bindings);
    std::vector<RowVersion> rows;
    int rc;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW)
        rows.push_back({sqlite3_column_int64(stmt.get(), 0), sqlite3_column_int64(stmt.get(), 1)});
    if (rc != SQLITE_DONE)
        throwSqlite(StoreError::Kind::Write, "Unable to read " + query.schema->className());
    return rows;
}

std::int64_t Store::count(const Query& query)
{
    auto stmt = readStatement(ReadKey::Reads::Count, query);
    stmt.bind(query.bindings);
    // A count yields one row even when nothing matches, so anything but a row here is a failure.
    if (sqlite3_step(stmt.get()) != SQLITE_ROW)
        throwSqlite(StoreError::Kind::Write, "Unable to count " + query.schema->className());
    return sqlite3_column_int64(stmt.get(), 0);
}


// A read transaction for the life of the object; it only reads, so ending it
// can never lose a change.
class Store::ReadSnapshot
{
public:
    // COMMIT is prepared before BEGIN runs, so the destructor has its statement at hand and need
    // not prepare one.
    explicit ReadSnapshot(Store& store)
        : m_db(store.m_db), m_commit(store.statement("COMMIT"))
    {
        step(store.statement("BEGIN"));
    }
    ~ReadSnapshot()
    {
        // Never leave the transaction open: later writes could not begin.
        if (step(m_commit) != SQLITE_DONE)
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    ReadSnapshot(const ReadSnapshot&) = delete;
    ReadSnapshot& operator=(const ReadSnapshot&) = delete;

private:
    // Resets at once, so that neither BEGIN nor COMMIT stays in progress on the connection.
    static int step(sqlite3_stmt* stmt)
    {
        const int rc = sqlite3_step(stmt);
        sqlite3_reset(stmt);
        return rc;
    }
    sqlite3* m_db;
    sqlite3_stmt* m_commit;
};

// Calls `each` once per range, in the order of the bounds, or once for the whole selection when no
// range column is given.
void Store::aggregate(const Query& selection, const Aggregation& aggregation,
                      const std::function<void(const AggregateTotals&)>& each)
{
    requireOpen();
    const bool ranged = !aggregation.rangeColumn.isEmpty();
    // Neighbouring bounds form a range: 4 bounds give 3 ranges, while 0 or 1 bound gives none and
    // `each` is never called. The explicit test keeps the unsigned subtraction from wrapping
    // around on an empty list.
    const size_t ranges = ranged ? (aggregation.bounds.size() > 1 ? aggregation.bounds.size() - 1 : 0) : 1;
    // Many ranges read one snapshot, and the file's read lock is taken once
    // rather than once per range.
    std::optional<ReadSnapshot> snapshot;
    // SQLite refuses a BEGIN inside a transaction, so one that is already open serves as the
    // snapshot. `snapshot` is declared before `stmt` and therefore destroyed after it: the read is
    // let go before the COMMIT.
    if (ranges > 1 && sqlite3_get_autocommit(m_db) && !statementInProgress())
        snapshot.emplace(*this);
    auto stmt = readStatement(ReadKey{ReadKey::Reads::Totals, selection.schema, selection.where, {},
                                      aggregation.sumColumn, aggregation.rangeColumn});
    stmt.bind(selection.bindings);
    // The range's two parameters follow the selection's own: with 2 bindings they are numbers 3
    // and 4.
    const int first = int(selection.bindings.size()) + 1;
    for (size_t i = 0; i < ranges; ++i) {
        if (ranged) {
            // A statement must be reset before it can be bound again; the reset keeps the
            // selection's bindings, so only the two bounds change per range.
            sqlite3_reset(stmt.get());
            stmt.bind(first, aggregation.bounds[i]);
            stmt.bind(first + 1, aggregation.bounds[i + 1]);
        }
        if (sqlite3_step(stmt.get()) != SQLITE_ROW)
            throwSqlite(StoreError::Kind::Write, "Unable to count " + selection.schema->className());
        each({sqlite3_column_int64(stmt.get(), 0), sqlite3_column_int64(stmt.get(), 1)});
    }
}

// Finds the row number by key first, then loads the record by row. Returns false, leaving `into`
// untouched, when no record has the key.
bool Store::loadByPrimaryKey(const ObjectSchema& schema, const Value& key, Object& into)
{
    requireOpen();
    const Property* pk = schema.primaryKey();
    if (!pk)
        throw StoreError(StoreError::Kind::Usage, schema.className() + " has no primary key");
    // The inner scope ends the lookup, resetting its cached statement, before loadObject() steps
    // another one.
    std::int64_t row = 0;
    {
        sqlite3_stmt* find = statementsFor(schema).findByKey;
        StatementUse use{find};
        bindField(find, 1, key, *pk);
        const int rc = sqlite3_step(find);
        if (rc == SQLITE_DONE)
            return false;
        if (rc != SQLITE_ROW)
            throwSqlite(StoreError::Kind::Write, "Unable to read " + schema.className());
        row = sqlite3_column_int64(find, 0);
    }
    return loadObject(schema, row, into);
}

// Returns false without touching `into` when the row no longer exists.
bool Store::loadObject(const ObjectSchema& schema, std::int64_t row, Object& into)
{
    sqlite3_stmt* stmt = statementsFor(schema).load;
    StatementUse use{stmt};
    sqlite3_bind_int64(stmt, 1, row);
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE)
        return false;
    if (rc != SQLITE_ROW)
        throwSqlite(StoreError::Kind::Write, "Unable to read " + schema.className());
    // The columns are read by position, so the statement must select them in the order of
    // schema.properties(), starting at column 0.
    int i = 0;
    for (const auto& p : schema.properties())
        p.set(into, readValue(stmt, i++, p));
    into.m_rowId = row;
    into.m_storeSerial = m_serial;
    return true;
}

// Streams the matches: makeRecord() supplies the object to fill and visit() receives it before the
// next row is read. If a later step fails, the records already visited have been handed out by the
// time the error is thrown.
void Store::loadObjects(const Query& query, const std::function<Object&()>& makeRecord,
                        const std::function<void(Object&)>& visit)
{
    requireOpen();
    const ObjectSchema& schema = *query.schema;
    auto stmt = readStatement(ReadKey::Reads::Records, query);
    stmt.bind(query.bindings);
    int rc;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
        Object& record = makeRecord();
        // Column 0 holds the row number here, so the properties start at 1, unlike in
        // loadObject().
        int i = 1;
        for (const auto& p : schema.properties())
            p.set(record, readValue(stmt.get(), i++, p));
        record.m_rowId = sqlite3_column_int64(stmt.get(), 0);
        record.m_storeSerial = m_serial;
        visit(record);
    }
    if (rc != SQLITE_DONE)
        throwSqlite(StoreError::Kind::Write, "Unable to read " + schema.className());
}

// Runs SQL as given, with the arguments bound in order from parameter 1, and returns each row as a
// list in column order.
QList<QVariantList> Store::selectRaw(const QString& sql, const QVariantList& arguments)
{
    sqlite3_stmt* stmt = statement(sql);
    StatementUse use{stmt};
    for (int i = 0; i < arguments.size(); ++i)
        bindVariant(stmt, i + 1, arguments[i]);
    QList<QVariantList> rows;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        QVariantList row;
        for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
            // The type is taken from each value rather than from the column, so one column may
            // yield different variant types in different rows.
            switch (sqlite3_column_type(stmt, c)) {
            case SQLITE_NULL: row << QVariant(); break;
            case SQLITE_INTEGER: row << QVariant(qint64(sqlite3_column_int64(stmt, c))); break;
            case SQLITE_FLOAT: row << QVariant(sqlite3_column_double(stmt, c)); break;
            // Text and blobs both arrive here and are decoded as UTF-8; the explicit byte count
            // keeps text that contains a zero byte whole.
            default:
                row << QVariant(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, c)),
                                                  sqlite3_column_bytes(stmt, c)));
            }
        }
        rows << row;
    }
    if (rc != SQLITE_DONE)
        throwSqlite(StoreError::Kind::Write, "Unable to read the store's bookkeeping");
    return rows;
}

} // namespace store
