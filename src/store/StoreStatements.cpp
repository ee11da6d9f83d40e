/*
 * Turns C++ values into SQLite parameters and columns back into values, and hands out compiled
 * statements. A write takes its statement from statementsFor, then bindField settles what a
 * missing value becomes and bindValue picks the SQLite type; readValue goes the other way with the
 * same Property. Handles from statement() stay in m_statements until finalizeStatements, and the
 * per-table sets point into that cache. Read statements are lent from m_reads instead, keyed by
 * what is read rather than by SQL text.
 */
#include "store/StoreInternal.h"

#include <QJsonArray>
#include <QJsonDocument>

// The statements of the connection: prepared once and kept, values bound into
// them and read back out.

namespace store {

// Doubling inner quotes keeps a name from ending its own quoting: a"b becomes "a""b". This comes
// before the outer quotes are added, or those would be doubled too.
QString quoted(const QString& identifier)
{
    QString escaped = identifier;
    escaped.replace('"', "\"\"");
    return "\"" + escaped + "\"";
}

// Compared with ifnull(?, '') on the other side, because null = null is not true in SQL and a
// record without a key could not be found. A null key and an empty text key therefore count as the
// same key.
QString primaryKeyExpression(const Property& pk)
{
    // An absent key is a key of its own: at most one record may lack it.
    return "ifnull(" + quoted(pk.column) + ", '')";
}

namespace {

QByteArray intListText(const IntList& list)
{
    QJsonArray array;
    for (auto v : list)
        array.append(qint64(v));
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// Text that does not parse as a JSON array gives an empty list rather than an error.
IntList intListFrom(const QByteArray& text)
{
    IntList out;
    const auto doc = QJsonDocument::fromJson(text);
    for (const auto& v : doc.array())
        out.append(v.toInteger());
    return out;
}

} // namespace

// The declared type decides, not what the value holds: a mismatch becomes that type's zero or
// empty form, so text given for an Int is bound as 0. With keep, SQLite reads the texts in place,
// so keep must hold them until the statement is finished with or bound anew. Without it, SQLite
// copies them during the call.
void bindValue(sqlite3_stmt* stmt, int index, const BoundValue& bound, BoundTexts* keep)
{
    const Value& v = bound.value;
    if (v.isNull()) {
        sqlite3_bind_null(stmt, index);
        return;
    }
    auto bindUtf8 = [&](std::string_view text) {
        // An empty view may have no data, which SQLite would take for null.
        if (!keep) {
            sqlite3_bind_text(stmt, index, text.empty() ? "" : text.data(), int(text.size()), SQLITE_TRANSIENT);
            return;
        }
        const std::string_view kept = keep->add(text);
        sqlite3_bind_text(stmt, index, kept.empty() ? "" : kept.data(), int(kept.size()), SQLITE_STATIC);
    };
    switch (bound.type) {
    case FieldType::String:
        if (!v.holds<QString>()) {
            bindUtf8({});
        } else if (keep) {
            const std::string_view kept = keep->add(QStringView(v.get<QString>()));
            sqlite3_bind_text(stmt, index, kept.empty() ? "" : kept.data(), int(kept.size()), SQLITE_STATIC);
        } else {
            const QByteArray utf8 = v.get<QString>().toUtf8();
            bindUtf8({utf8.constData(), size_t(utf8.size())});
        }
        break;
    case FieldType::Int:
        sqlite3_bind_int64(stmt, index, v.holds<std::int64_t>() ? v.get<std::int64_t>() : 0);
        break;
    case FieldType::Bool:
        sqlite3_bind_int(stmt, index, v.holds<bool>() && v.get<bool>() ? 1 : 0);
        break;
    case FieldType::Double:
        sqlite3_bind_double(stmt, index, v.holds<double>() ? v.get<double>()
                                                           : double(v.holds<std::int64_t>() ? v.get<std::int64_t>() : 0));
        break;
    case FieldType::Date:
        // Stored as milliseconds since 1970 in UTC: the instant survives, the time zone does not.
        // An invalid date becomes 0, the start of 1970.
        sqlite3_bind_int64(stmt, index, v.holds<QDateTime>() && v.get<QDateTime>().isValid()
                                            ? v.get<QDateTime>().toMSecsSinceEpoch() : 0);
        break;
    case FieldType::ObjectId:
        if (v.holds<ObjectId>()) {
            const auto digits = v.get<ObjectId>().hexDigits();
            bindUtf8({digits.data(), digits.size()});
        } else {
            bindUtf8({});
        }
        break;
    case FieldType::IntList: {
        const QByteArray text = intListText(v.holds<IntList>() ? v.get<IntList>() : IntList{});
        bindUtf8({text.constData(), size_t(text.size())});
        break;
    }
    }
}

// Keeps nulls out of required columns: a null is bound as null for an optional field, but as '',
// [], 0 or the default id for a required one. Inserts and comparisons both come through here, so a
// null given for a required Int that already holds 0 counts as no change.
void bindField(sqlite3_stmt* stmt, int index, const Value& value, const Property& p, BoundTexts* keep)
{
    if (!value.isNull() || p.optional) {
        bindValue(stmt, index, {value, p.type}, keep);
        return;
    }
    switch (p.type) {
    case FieldType::String: sqlite3_bind_text(stmt, index, "", 0, SQLITE_STATIC); break;
    case FieldType::IntList: sqlite3_bind_text(stmt, index, "[]", 2, SQLITE_STATIC); break;
    case FieldType::ObjectId: bindValue(stmt, index, {ObjectId(), p.type}); break;
    case FieldType::Double: sqlite3_bind_double(stmt, index, 0.0); break;
    default: sqlite3_bind_int64(stmt, index, 0);
    }
}

// A text column gives a null pointer exactly when it holds no value, so text
// fields need no separate type check; other fields check only when they may be
// absent, since the table keeps the rest non-null.
Value readValue(sqlite3_stmt* stmt, int column, const Property& p)
{
    const FieldType type = p.type;
    const bool textual = type == FieldType::String || type == FieldType::ObjectId || type == FieldType::IntList;
    if (textual) {
        // sqlite3_column_text comes first: it converts the column to UTF-8, and
        // sqlite3_column_bytes then gives the length of that converted text.
        const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
        if (!data)
            return Value();
        // Valid until the next step; copied once, into the value.
        const std::string_view text(data, size_t(sqlite3_column_bytes(stmt, column)));
        switch (type) {
        case FieldType::String: return QString::fromUtf8(text.data(), qsizetype(text.size()));
        case FieldType::ObjectId: {
            auto oid = ObjectId::fromHexDigits(text);
            return oid ? Value(*oid) : Value();
        }
        default: return intListFrom(QByteArray::fromRawData(text.data(), qsizetype(text.size())));
        }
    }
    // sqlite3_column_int64 turns a null into 0, so this check is what tells an absent number from
    // a real 0.
    if (p.optional && sqlite3_column_type(stmt, column) == SQLITE_NULL)
        return Value();
    switch (type) {
    case FieldType::Int: return std::int64_t(sqlite3_column_int64(stmt, column));
    case FieldType::Bool: return sqlite3_column_int64(stmt, column) != 0;
    case FieldType::Double: return sqlite3_column_double(stmt, column);
    case FieldType::Date: return QDateTime::fromMSecsSinceEpoch(sqlite3_column_int64(stmt, column), Qt::UTC);
    default: return Value();
    }
}

void bindVariant(sqlite3_stmt* stmt, int index, const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        sqlite3_bind_null(stmt, index);
        break;
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Bool:
        sqlite3_bind_int64(stmt, index, v.toLongLong());
        break;
    case QMetaType::Double:
        sqlite3_bind_double(stmt, index, v.toDouble());
        break;
    default: {
        const QByteArray text = v.toString().toUtf8();
        sqlite3_bind_text(stmt, index, text.constData(), int(text.size()), SQLITE_TRANSIENT);
    }
    }
}

// The same text gives the same handle, so two overlapping uses of one text would disturb each
// other. The store owns the handle and callers must not finalize it. Values belong in parameters;
// written into the text, each new value would add another kept statement.
sqlite3_stmt* Store::statement(const QString& sql)
{
    requireOpen();
    if (auto it = m_statements.find(sql); it != m_statements.end())
        return it->second;
    sqlite3_stmt* stmt = prepare(sql);
    m_statements.emplace(sql, stmt);
    return stmt;
}

sqlite3_stmt* Store::prepare(const QString& sql)
{
    sqlite3_stmt* stmt = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    if (sqlite3_prepare_v2(m_db, utf8.constData(), int(utf8.size()), &stmt, nullptr) != SQLITE_OK)
        throwSqlite(StoreError::Kind::Write, "Unable to prepare a statement");
    return stmt;
}

void Store::exec(const QString& sql)
{
    requireOpen();
    char* error = nullptr;
    if (sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
        const QString message = QString::fromUtf8(error ? error : sqlite3_errmsg(m_db));
        sqlite3_free(error);
        throw StoreError(StoreError::Kind::Write, message);
    }
}

void Store::throwSqlite(StoreError::Kind kind, const QString& context)
{
    if (damageCode(sqlite3_errcode(m_db)))
    {
        m_damageSeen = true; // the next open checks the whole file
        CloseMark::remove(m_config.path);
    }
    throw StoreError(kind, context + ": " + QString::fromUtf8(sqlite3_errmsg(m_db)));
}

void Store::requireOpen() const
{
    if (!m_db)
        throw StoreError(StoreError::Kind::Usage, QString("The store at '%1' is closed").arg(m_config.path));
}

ReadStatements::Lease Store::readStatement(ReadKey::Reads reads, const Query& query)
{
    // The sort enters the key only for reads whose result has an order. Of the other kinds, two
    // queries that differ only in sort share one key; as Rows they have two.
    const bool ordered = reads == ReadKey::Reads::Rows || reads == ReadKey::Reads::RowVersions
        || reads == ReadKey::Reads::Records;
    return readStatement(ReadKey{reads, query.schema, query.where, ordered ? query.sort : decltype(query.sort){}, {}, {}});
}

ReadStatements::Lease Store::readStatement(const ReadKey& key)
{
    requireOpen();
    return m_reads.lend(key, [&] { return prepare(readSql(key, statementsFor(*key.schema).rowAndColumns)); });
}

// Needed before the connection closes, since sqlite3_close refuses while statements remain.
// m_tableStatements is only cleared: its handles came from statement(), so the loop has finalized
// them already.
void Store::finalizeStatements()
{
    for (auto& [sql, stmt] : m_statements)
        sqlite3_finalize(stmt);
    m_statements.clear();
    m_reads.finalizeAll();
    m_tableStatements.clear();
}

void Store::bindAll(sqlite3_stmt* stmt, const std::vector<BoundValue>& values, int first)
{
    for (size_t i = 0; i < values.size(); ++i)
        bindValue(stmt, first + int(i), values[i]);
}

Store::TableStatements& Store::statementsFor(const ObjectSchema& schema)
{
    TableStatements& t = m_tableStatements[&schema];
    if (t.insert)
        return t;
    const QString table = quoted(schema.className());
    // With fields a and b, the update takes five parameters: 1 and 2 are the new values, 3 is the
    // row, 4 and 5 are the same values again for the comparison. updateRow binds by this layout.
    // IS NOT compares null like a value; with <> a change to or from null would go unseen.
    QStringList columns, marks, assignments, differences;
    for (const auto& p : schema.properties()) {
        columns << quoted(p.column);
        marks << "?";
        assignments << quoted(p.column) + " = ?";
        differences << quoted(p.column) + " IS NOT ?";
    }
    t.insert = statement("INSERT INTO " + table + " (" + columns.join(", ") + ") VALUES (" + marks.join(", ") + ")");
    if (const Property* pk = schema.primaryKey())
        t.findByKey = statement("SELECT \"_row\" FROM " + table + " WHERE " + primaryKeyExpression(*pk) + " = ifnull(?, '')");
    // The revision moves only when a field really changes, so observers hear of real changes only.
    t.update = statement("UPDATE " + table + " SET " + assignments.join(", ") + ", \"_rev\" = \"_rev\" + 1 WHERE \"_row\" = ? AND ("
                         + differences.join(" OR ") + ")");
    t.load = statement("SELECT " + columns.join(", ") + " FROM " + table + " WHERE \"_row\" = ?");
    t.differences = statement("SELECT " + differences.join(", ") + " FROM " + table + " WHERE \"_row\" = ?");
    t.rowAndColumns = "\"_row\", " + columns.join(", ");
    return t;
}

} // namespace store
