/*
 * Writes the SQL of a read from its key and manages the loan of the prepared statements kept under
 * such keys. A lease binds values for one read and on its end either readies the kept statement
 * for the next loan or finalizes a fresh one. The leases share one store of bound texts, which
 * must last until the final open lease has ended.
 */
#include "store/ReadStatements.h"

#include "store/StoreInternal.h"
#include "store/TextHash.h"

#include <QHashFunctions>
#include <QStringList>

namespace store {

QString readSql(const ReadKey& key, const QString& recordColumns)
{
    using Reads = ReadKey::Reads;
    QString columns;
    switch (key.reads) {
    case Reads::Rows: columns = "\"_row\""; break;
    case Reads::RowVersions: columns = "\"_row\", \"_rev\""; break;
    case Reads::Records: columns = recordColumns; break;
    case Reads::Count: columns = "count(*)"; break;
    case Reads::Totals:
        // The sum over no rows is null in SQL, so it is turned into 0. Without a sum column a
        // constant 0 fills its place, and the result has two columns either way.
        columns = "count(*), " + (key.sumColumn.isEmpty() ? QString("0") : "ifnull(sum(" + quoted(key.sumColumn) + "), 0)");
        break;
    }
    QStringList conditions;
    // The parentheses keep an OR inside the condition from mixing with the range terms joined by
    // AND.
    if (!key.where.isEmpty())
        conditions << "(" + key.where + ")";
    // The range includes its start and excludes its end. Its two marks follow those of the
    // condition, so the values must be bound in that order.
    if (!key.rangeColumn.isEmpty())
        conditions << quoted(key.rangeColumn) + " >= ?" << quoted(key.rangeColumn) + " < ?";
    QString sql = "SELECT " + columns + " FROM " + quoted(key.schema->className());
    if (!conditions.isEmpty())
        sql += " WHERE " + conditions.join(" AND ");
    if (key.reads == Reads::Count || key.reads == Reads::Totals)
        return sql;
    // Equal keys keep the order in which they were stored.
    QStringList order;
    for (const auto& [column, ascending] : key.sort)
        order << quoted(column) + (ascending ? " ASC" : " DESC");
    order << "\"_row\" ASC";
    return sql + " ORDER BY " + order.join(", ");
}

ReadStatements::Lease::Lease(ReadStatements& owner, sqlite3_stmt* stmt, Kept* kept)
    : m_owner(owner), m_stmt(stmt), m_kept(kept)
{
    ++m_owner.m_leases;
}

ReadStatements::Lease::~Lease()
{
    // Bindings are dropped before the texts they may point into are cleared below.
    if (m_kept) {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
        m_kept->lent = false;
    } else {
        sqlite3_finalize(m_stmt);
    }
    if (--m_owner.m_leases == 0)
        m_owner.m_texts.clear();
}

void ReadStatements::Lease::bind(int index, const BoundValue& value)
{
    bindValue(m_stmt, index, value, &m_owner.m_texts);
}

void ReadStatements::Lease::bind(const std::vector<BoundValue>& values)
{
    // SQLite numbers parameters from 1, so values[0] goes to parameter 1.
    for (size_t i = 0; i < values.size(); ++i)
        bind(int(i) + 1, values[i]);
}

void ReadStatements::finalizeAll()
{
    for (auto& [key, kept] : m_kept)
        sqlite3_finalize(kept.stmt);
    m_kept.clear();
}

size_t ReadStatements::KeyHash::operator()(const ReadKey& key) const
{
    size_t seed = qHashMulti(textHash(key.where), int(key.reads), key.schema, textHash(key.sumColumn),
                             textHash(key.rangeColumn));
    // Folded in one by one, so the order of the sort columns counts, as it does in key equality.
    for (const auto& [column, ascending] : key.sort)
        seed = qHashMulti(seed, textHash(column), ascending);
    return seed;
}

} // namespace store
