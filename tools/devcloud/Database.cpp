/*
 * Runs SQL on one SQLite file through a shared write connection and a pool of read connections. A
 * Statement is prepared on either kind, bound, stepped and finalized when it goes out of scope. A
 * Transaction keeps the write connection's lock from before its BEGIN until after its COMMIT or
 * ROLLBACK. SQLite errors in opening, preparing, binding or stepping are thrown as
 * std::runtime_error.
 */
#include "Database.h"

#include <sqlite3.h>

#include <stdexcept>

namespace devcloud {

namespace {
// SQLite gives a null handle when it cannot allocate the connection, so there is no connection to
// ask for a message then.
[[noreturn]] void fail(sqlite3* db, const std::string& what)
{
    throw std::runtime_error(what + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}
} // namespace

Database::Database(const std::filesystem::path& file) : m_file(file)
{
    if (sqlite3_open_v2(file.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr)
        != SQLITE_OK) {
        // The message belongs to the connection and must be copied before the close. SQLite
        // usually hands out a handle even when opening fails, and it still has to be closed.
        const std::string message = m_db ? sqlite3_errmsg(m_db) : "out of memory";
        sqlite3_close(m_db);
        m_db = nullptr;
        throw std::runtime_error("cannot open the database " + file.string() + ": " + message);
    }
    sqlite3_busy_timeout(m_db, 5000);
    // With WAL, readers go on seeing the last commit while a write is under way, which the
    // separate reader connections rely on. Foreign keys are enforced per connection, so this must
    // run on each one that writes.
    exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;");
}

Database::~Database()
{
    // Only idle readers are in the list; one still lent out would return to a destroyed pool, so
    // every Reader must be gone before the Database.
    for (sqlite3* reader : m_readers)
        sqlite3_close(reader);
    sqlite3_close(m_db);
}

namespace {
// Idle readers kept for the next reads; more are opened while many read at once.
constexpr std::size_t kIdleReaders = 16;
} // namespace

Database::Reader Database::reader()
{
    {
        // The pool's mutex covers just the list: opening a new connection below happens outside it
        // and does not hold up other threads.
        std::lock_guard lock(m_readersMutex);
        if (!m_readers.empty()) {
            sqlite3* reader = m_readers.back();
            m_readers.pop_back();
            return Reader(*this, reader);
        }
    }
    sqlite3* reader = nullptr;
    // NOMUTEX leaves out SQLite's own locking, so a reader must be used by one thread at a time.
    // Without the CREATE flag, a missing file is an error here.
    if (sqlite3_open_v2(m_file.c_str(), &reader, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        const std::string message = reader ? sqlite3_errmsg(reader) : "out of memory";
        sqlite3_close(reader);
        throw std::runtime_error("cannot open the database for reading: " + message);
    }
    sqlite3_busy_timeout(reader, 5000);
    sqlite3_exec(reader, "PRAGMA query_only=1", nullptr, nullptr, nullptr);
    return Reader(*this, reader);
}

void Database::giveBack(sqlite3* reader)
{
    {
        std::lock_guard lock(m_readersMutex);
        if (m_readers.size() < kIdleReaders) {
            m_readers.push_back(reader);
            return;
        }
    }
    // Reached when 16 readers are already idle: this one is closed, outside the mutex, instead of
    // kept.
    sqlite3_close(reader);
}

Database::Reader::~Reader()
{
    // A moved-from Reader has a null handle, so a connection goes back to the pool once.
    if (!m_handle)
        return;
    // Ends the snapshot before the connection is pooled; otherwise its next user would keep
    // reading the old commit.
    if (m_snapshot)
        sqlite3_exec(m_handle, "COMMIT", nullptr, nullptr, nullptr);
    m_db->giveBack(m_handle);
}

void Database::Reader::holdSnapshot()
{
    if (m_snapshot)
        return;
    // A plain BEGIN is deferred: the snapshot is fixed by the first read after it, not here.
    if (sqlite3_exec(m_handle, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK)
        fail(m_handle, "cannot begin a read");
    m_snapshot = true;
}

void Database::exec(std::string_view sql)
{
    // The mutex is recursive, so a Transaction that already holds it can call exec on the same
    // thread.
    auto guard = lock();
    char* error = nullptr;
    if (sqlite3_exec(m_db, std::string(sql).c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : "unknown error";
        sqlite3_free(error);
        throw std::runtime_error("SQL failed: " + message);
    }
}

Statement::Statement(Database& db, std::string_view sql) : m_db(db.handle())
{
    if (sqlite3_prepare_v2(m_db, sql.data(), static_cast<int>(sql.size()), &m_stmt, nullptr) != SQLITE_OK)
        fail(m_db, "cannot prepare a statement");
}

Statement::Statement(const Database::Reader& reader, std::string_view sql) : m_db(reader.handle())
{
    if (sqlite3_prepare_v2(m_db, sql.data(), static_cast<int>(sql.size()), &m_stmt, nullptr) != SQLITE_OK)
        fail(m_db, "cannot prepare a statement");
}

Statement::~Statement()
{
    sqlite3_finalize(m_stmt);
}

Statement& Statement::bind(int index, std::string_view text)
{
    // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's string may be a temporary.
    if (sqlite3_bind_text(m_stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) != SQLITE_OK)
        fail(m_db, "cannot bind a value");
    return *this;
}

Statement& Statement::bind(int index, std::int64_t value)
{
    if (sqlite3_bind_int64(m_stmt, index, value) != SQLITE_OK)
        fail(m_db, "cannot bind a value");
    return *this;
}

Statement& Statement::bind(int index, const std::optional<std::string>& text)
{
    return text ? bind(index, std::string_view(*text)) : bindNull(index);
}

Statement& Statement::bindNull(int index)
{
    if (sqlite3_bind_null(m_stmt, index) != SQLITE_OK)
        fail(m_db, "cannot bind a value");
    return *this;
}

bool Statement::step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    fail(m_db, "a statement failed");
}

void Statement::run()
{
    while (step()) {
    }
}

void Statement::reset()
{
    sqlite3_reset(m_stmt);
    // sqlite3_reset keeps the old bindings; clearing them makes a parameter that is not bound
    // again NULL.
    sqlite3_clear_bindings(m_stmt);
}

std::string Statement::text(int column) const
{
    // The text is fetched before its byte count, since fetching may convert the value and change
    // its size. NULL gives an empty string; optionalText keeps the two apart.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, column))) : std::string();
}

std::optional<std::string> Statement::optionalText(int column) const
{
    if (sqlite3_column_type(m_stmt, column) == SQLITE_NULL)
        return std::nullopt;
    return text(column);
}

std::string_view Statement::view(int column) const
{
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    return p ? std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, column))) : std::string_view();
}

bool Statement::isNull(int column) const
{
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

std::int64_t Statement::integer(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

Transaction::Transaction(Database& db) : m_db(db), m_lock(db.lock())
{
    // IMMEDIATE takes SQLite's write lock now, so waiting for another writer happens here and not
    // halfway through the changes.
    m_db.exec("BEGIN IMMEDIATE");
}

Transaction::~Transaction()
{
    // The members are destroyed after this body, so the rollback still runs under m_lock.
    if (!m_done)
        sqlite3_exec(m_db.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit()
{
    m_db.exec("COMMIT");
    // Set after COMMIT succeeds: if that throws, the destructor still rolls back.
    m_done = true;
}

} // namespace devcloud
