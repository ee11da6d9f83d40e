#pragma once

#include "store/BoundTexts.h"
#include "store/ObjectSchema.h"
#include "store/Predicate.h"

#include <QString>

#include <unordered_map>
#include <utility>
#include <vector>

struct sqlite3_stmt;

namespace store {

// What a read of a selection asks, as far as its SQL goes: equal keys always
// have the same SQL, so a key finds its prepared statement without the SQL
// being written again.
struct ReadKey
{
    enum class Reads {
        Rows,        // the rows, in order
        RowVersions, // the rows with their revisions, in order
        Records,     // whole records with their rows, in order
        Count,       // how many rows
        Totals,      // the count and the sum of a column, over the selection or per range
    };
    Reads reads = Reads::Rows;
    const ObjectSchema* schema = nullptr;
    QString where;                              // SQL condition, empty = all
    std::vector<std::pair<QString, bool>> sort; // column, ascending; for the reads in order
    QString sumColumn;                          // totals: empty counts only
    QString rangeColumn;                        // totals: empty for the whole selection

    bool operator==(const ReadKey&) const = default;
};

// The SQL of a read; `recordColumns` is the select list of a whole record with its row.
QString readSql(const ReadKey& key, const QString& recordColumns);

// The prepared statements of reads, kept by their keys for the life of the
// connection. A statement is lent for one read at a time: a read inside another
// read of the same key (a visitor that reads the same list again) gets a fresh
// statement of its own.
class ReadStatements
{
    struct Kept
    {
        sqlite3_stmt* stmt = nullptr;
        bool lent = false;
    };

public:
    // A statement for one read. Texts are bound without copies of SQLite's own;
    // when the read ends it is reset with its bindings cleared and given back
    // (a fresh one is finalized).
    class Lease
    {
    public:
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ~Lease();
        sqlite3_stmt* get() const { return m_stmt; }
        void bind(int index, const BoundValue& value);
        // The values from the first parameter on.
        void bind(const std::vector<BoundValue>& values);

    private:
        friend class ReadStatements;
        Lease(ReadStatements& owner, sqlite3_stmt* stmt, Kept* kept);
        ReadStatements& m_owner;
        sqlite3_stmt* m_stmt;
        Kept* m_kept; // none for a fresh statement
    };

    ReadStatements() = default;
    ReadStatements(const ReadStatements&) = delete;
    ReadStatements& operator=(const ReadStatements&) = delete;

    // The statement of the key; `prepare` makes one when none is kept or the
    // kept one is lent.
    template <class Prepare>
    Lease lend(const ReadKey& key, Prepare&& prepare)
    {
        auto it = m_kept.find(key);
        if (it == m_kept.end())
            it = m_kept.emplace(key, Kept{prepare()}).first;
        else if (it->second.lent)
            return Lease(*this, prepare(), nullptr);
        it->second.lent = true;
        return Lease(*this, it->second.stmt, &it->second);
    }

    // Finalizes every kept statement; none may be lent.
    void finalizeAll();

private:
    struct KeyHash
    {
        size_t operator()(const ReadKey& key) const;
    };
    // Elements keep their place when the table grows, so a lease may point at one.
    std::unordered_map<ReadKey, Kept, KeyHash> m_kept;
    int m_leases = 0;
    BoundTexts m_texts; // of every lease still open; forgotten when the last one ends
};

} // namespace store
