#pragma once

// What the parts of the store (Store*.cpp) share and nothing outside uses:
// the SQL each of them writes, how values go in and out of statements, the
// checks of a file before it is opened, and the store's own nested types.

#include "store/Store.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <sqlite3.h>

#include <optional>

namespace store {

// A name as SQL quotes it.
QString quoted(const QString& identifier);
// The expression the primary key's index is made on.
QString primaryKeyExpression(const Property& pk);

// Texts are copied by SQLite unless `keep` holds them until the statement has run.
void bindValue(sqlite3_stmt* stmt, int index, const BoundValue& bound, BoundTexts* keep = nullptr);
// A field's value; an absent value of a field that cannot be absent is stored
// as the field type's empty value.
void bindField(sqlite3_stmt* stmt, int index, const Value& value, const Property& p, BoundTexts* keep = nullptr);
// A value of the store's own bookkeeping tables.
void bindVariant(sqlite3_stmt* stmt, int index, const QVariant& v);
Value readValue(sqlite3_stmt* stmt, int column, const Property& p);

// Resets a cached statement when leaving scope, so it never holds a read open.
struct StatementUse
{
    sqlite3_stmt* stmt;
    ~StatementUse()
    {
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
    }
};

// How long a connection waits for another program's lock before giving up.
constexpr int kBusyWaitMs = 5000;

// Checks the header of an existing file alone (no log or journal beside it)
// without writing anything, so that a file that is not a store, or a truncated
// one, is refused with a clear reason before SQLite opens it.
void checkExistingFile(const QString& path);
// Reads an existing file as SQLite would find it, without changing anything
// on disk, and throws when it is not a sound store file of this configuration:
// another program's database, a newer version, a file locked by another
// program, one whose journal would be played back into a damaged file.
void inspectExistingFile(const StoreConfiguration& config);
// Throws when the file or its directory cannot be written.
void requireWritablePlace(const QString& path);
// The write-ahead log and its index beside a file, as they were before the
// store opened it: what a refused file keeps, and what is removed again.
struct FilesBeside
{
    QString path;
    bool log = false;        // a log holding something
    bool logThere = false;
    bool indexThere = false;

    static FilesBeside of(const QString& path);
    // Closing the last connection folds a write-ahead log into the file; a
    // log that was there before is kept as it is.
    void keepLogOnClose(sqlite3* db) const;
    void removeEmptyNewOnes() const;
};
// The mark of a clean close beside a store file (StoreCloseMark.cpp).
struct CloseMark
{
    static QString pathFor(const QString& store);
    // Whether the file is still as the program last knew it sound.
    static bool matches(const QString& store);
    // Marks the file, as it is now, known sound: after its connection closed
    // cleanly, or after the log was moved into it. `Wait` waits for the next
    // tick of the clock, which the mark must be stamped on to count; with
    // `Later`, `stampAgain` is called a tick or more later.
    enum class Tick { Wait, Later };
    static void write(const QString& store, Tick tick = Tick::Wait);
    static void stampAgain(const QString& store);
    // The file is no longer known sound (damage reported in use, another program's change).
    static void remove(const QString& store);
};
// The mark beside a store file its check found damaged (StoreCloseMark.cpp):
// the file and its log as they were then, and what the check said. Until
// either changes, opening the file refuses it at once with the same words.
struct DamageMark
{
    static QString pathFor(const QString& store);
    // The refusal remembered for the file as it is now, if any.
    static std::optional<QString> refusal(const QString& store);
    static void write(const QString& store, const QString& refusal);
    static void remove(const QString& store);
};
// SQLite's errors that say the file is damaged (an I/O error does not).
inline bool damageCode(int rc)
{
    return (rc & 0xff) == SQLITE_CORRUPT || (rc & 0xff) == SQLITE_NOTADB;
}

struct Store::Observer
{
    Query query;
    std::function<void(const ObservedChange&)> handler;
    std::vector<RowVersion> last;
    bool initialDelivered = false;
    bool active = true;
};

} // namespace store
