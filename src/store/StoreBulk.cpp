#include "store/StoreInternal.h"

#include <QDateTime>
#include <QStringList>

// Bulk writes: many records from their field inputs in few statements, and the
// reading indexes dropped for a first fill and built again after it.

namespace store {

namespace {

// Binds a field input as `bindField` binds the Value it stands for; texts are
// bound in place (they outlive the statement's step).
void bindInput(sqlite3_stmt* stmt, int index, const FieldInput& input, const Property& p)
{
    if (std::holds_alternative<std::monostate>(input))
        return bindField(stmt, index, Value(), p);
    switch (p.type) {
    case FieldType::String:
        if (const auto* text = std::get_if<std::string_view>(&input)) {
            // An empty view may have no data, which SQLite would take for null.
            sqlite3_bind_text(stmt, index, text->empty() ? "" : text->data(), int(text->size()), SQLITE_STATIC);
            return;
        }
        break;
    case FieldType::Int:
    case FieldType::Date:
        if (const auto* number = std::get_if<std::int64_t>(&input)) {
            sqlite3_bind_int64(stmt, index, *number);
            return;
        }
        break;
    case FieldType::Bool:
        if (const auto* flag = std::get_if<bool>(&input)) {
            sqlite3_bind_int(stmt, index, *flag ? 1 : 0);
            return;
        }
        break;
    case FieldType::Double:
        if (const auto* real = std::get_if<double>(&input)) {
            sqlite3_bind_double(stmt, index, *real);
            return;
        }
        if (const auto* number = std::get_if<std::int64_t>(&input)) {
            sqlite3_bind_double(stmt, index, double(*number));
            return;
        }
        break;
    case FieldType::ObjectId:
        if (const auto* id = std::get_if<ObjectId>(&input)) {
            const auto hex = id->hexDigits();
            sqlite3_bind_text(stmt, index, hex.data(), int(hex.size()), SQLITE_TRANSIENT);
            return;
        }
        break;
    case FieldType::IntList:
        if (const auto* list = std::get_if<std::span<const std::int64_t>>(&input))
            return bindValue(stmt, index, {IntList(list->begin(), list->end()), p.type});
        break;
    }
    throw StoreError(StoreError::Kind::Usage, QString("The value given for '%1' is not a %2").arg(p.name, fieldTypeName(p.type)));
}

Value valueOf(const FieldInput& input, FieldType type)
{
    struct Visitor
    {
        FieldType type;
        Value operator()(std::monostate) const { return Value(); }
        Value operator()(std::string_view text) const { return QString::fromUtf8(text.data(), qsizetype(text.size())); }
        Value operator()(std::int64_t number) const
        {
            if (type == FieldType::Date)
                return QDateTime::fromMSecsSinceEpoch(number, Qt::UTC);
            if (type == FieldType::Double)
                return double(number);
            return number;
        }
        Value operator()(bool flag) const { return flag; }
        Value operator()(double real) const { return real; }
        Value operator()(const ObjectId& id) const { return id; }
        Value operator()(std::span<const std::int64_t> list) const { return IntList(list.begin(), list.end()); }
    };
    return std::visit(Visitor{type}, input);
}

} // namespace

void Store::putFields(const ObjectSchema& schema, std::span<const FieldInput> fields)
{
    requireWrite("add a record");
    const auto& properties = schema.properties();
    const std::size_t width = properties.size();
    if (width == 0 || fields.size() % width != 0)
        throw StoreError(StoreError::Kind::Usage,
                         QString("%1 values are no whole number of %2 records").arg(fields.size()).arg(schema.className()));
    // Many records go in one statement: SQLite's work per statement (cursors,
    // the row counter) is then shared by all of them.
    constexpr std::size_t kRows = 32;
    const std::size_t records = fields.size() / width;
    std::size_t done = 0;
    if (records >= kRows) {
        QStringList columns, marks;
        for (const auto& p : properties) {
            columns << quoted(p.column);
            marks << "?";
        }
        const QString row = "(" + marks.join(", ") + ")";
        QStringList rows;
        for (std::size_t i = 0; i < kRows; ++i)
            rows << row;
        // A record whose key is taken is left out rather than failing the
        // statement: a statement that may fail halfway would keep a journal of
        // its own of every page it changes.
        sqlite3_stmt* insert = statement("INSERT OR IGNORE INTO " + quoted(schema.className()) + " ("
                                         + columns.join(", ") + ") VALUES " + rows.join(", "));
        auto& added = m_write->touched.upsertedRows[schema.className()];
        for (; records - done >= kRows; done += kRows) {
            int rc;
            {
                StatementUse use{insert};
                const auto chunk = fields.subspan(done * width, kRows * width);
                for (std::size_t i = 0; i < chunk.size(); ++i)
                    bindInput(insert, int(i) + 1, chunk[i], properties[i % width]);
                rc = sqlite3_step(insert);
            }
            if (rc != SQLITE_DONE)
                throwSqlite(StoreError::Kind::Write, "Unable to add records of type '" + schema.className() + "'");
            ++m_version;
            if (sqlite3_changes(m_db) == int(kRows)) {
                // The rows of one statement are numbered one after another.
                const std::int64_t last = sqlite3_last_insert_rowid(m_db);
                for (std::int64_t r = last - std::int64_t(kRows) + 1; r <= last; ++r)
                    added.insert(added.end(), r);
                continue;
            }
            // Some were stored already: each record once more, by itself, finds
            // its row (the ones just added are left as they are).
            for (std::size_t r = 0; r < kRows; ++r)
                putRecord(schema, fields.subspan((done + r) * width, width));
        }
    }
    for (; done < records; ++done)
        putRecord(schema, fields.subspan(done * width, width));
}

void Store::putRecord(const ObjectSchema& schema, std::span<const FieldInput> fields)
{
    const auto& properties = schema.properties();
    TableStatements& t = statementsFor(schema);
    int rc;
    {
        StatementUse use{t.insert};
        for (size_t i = 0; i < properties.size(); ++i)
            bindInput(t.insert, int(i) + 1, fields[i], properties[i]);
        rc = sqlite3_step(t.insert);
    }
    if (rc == SQLITE_DONE) {
        m_write->touched.upsertedRows[schema.className()].insert(sqlite3_last_insert_rowid(m_db));
        ++m_version;
        return;
    }
    if (rc != SQLITE_CONSTRAINT_UNIQUE || !schema.primaryKey())
        throwSqlite(StoreError::Kind::Write, "Unable to add a record of type '" + schema.className() + "'");
    // The key is taken: the stored record takes these values (rare, so by way of Values).
    std::vector<Value> values;
    values.reserve(properties.size());
    for (size_t i = 0; i < properties.size(); ++i)
        values.push_back(valueOf(fields[i], properties[i].type));
    m_write->touched.upsertedRows[schema.className()].insert(addValues(schema, values, UpdatePolicy::Modified));
}

void Store::dropReadingIndexes()
{
    requireOpen();
    if (m_write)
        throw StoreError(StoreError::Kind::Usage, "Indexes cannot be dropped inside a write transaction");
    std::vector<QString> drops;
    for (const ObjectSchema* schema : m_config.schema) {
        // Automatic indexes (no SQL) belong to constraints and stay.
        sqlite3_stmt* stmt = statement("SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = ? AND sql IS NOT NULL");
        StatementUse use{stmt};
        const QByteArray table = schema->className().toUtf8();
        sqlite3_bind_text(stmt, 1, table.constData(), int(table.size()), SQLITE_TRANSIENT);
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            const QString name = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
            // The primary key's index finds the record that a change replaces.
            if (name != schema->className() + "__primary_key")
                drops.push_back("DROP INDEX " + quoted(name));
        }
    }
    changeSchema(drops);
}

void Store::restoreIndexes()
{
    requireOpen();
    if (m_write)
        throw StoreError(StoreError::Kind::Usage, "Indexes cannot be built inside a write transaction");
    ensureIndexes();
    checkpoint();
}

} // namespace store
