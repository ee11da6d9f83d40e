#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace devcloud {

// The stand-in's SQLite file. One connection shared by the HTTP worker
// threads for writing: every use of it holds the lock (`Database::Lock` or a
// `Transaction`). Reads that need not see a write under way take a `Reader`
// instead, which never waits for the lock.
class Database
{
public:
    // A connection of its own, from a pool, that only reads: it sees what was
    // committed when each statement starts (or when a snapshot is held, what
    // was committed at the snapshot's first read).
    class Reader
    {
    public:
        Reader(Database& db, sqlite3* handle) : m_db(&db), m_handle(handle) {}
        ~Reader();
        Reader(Reader&& other) noexcept
            : m_db(other.m_db), m_handle(std::exchange(other.m_handle, nullptr)), m_snapshot(other.m_snapshot)
        {
        }
        Reader(const Reader&) = delete;
        Reader& operator=(const Reader&) = delete;
        Reader& operator=(Reader&&) = delete;

        sqlite3* handle() const { return m_handle; }
        // Every read from now until the reader goes back sees the same commit.
        void holdSnapshot();

    private:
        Database* m_db;
        sqlite3* m_handle;
        bool m_snapshot = false;
    };

    explicit Database(const std::filesystem::path& file);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    using Lock = std::unique_lock<std::recursive_mutex>;
    [[nodiscard]] Lock lock() { return Lock(m_mutex); }

    // Runs statements without parameters (schema); throws on failure.
    void exec(std::string_view sql);

    sqlite3* handle() const { return m_db; }
    [[nodiscard]] Reader reader();

private:
    void giveBack(sqlite3* reader);

    std::filesystem::path m_file;
    sqlite3* m_db = nullptr;
    std::recursive_mutex m_mutex;
    std::mutex m_readersMutex;
    std::vector<sqlite3*> m_readers; // idle ones
};

// A prepared statement with bound parameters; values are never pasted into SQL.
class Statement
{
public:
    Statement(Database& db, std::string_view sql);
    Statement(const Database::Reader& reader, std::string_view sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, std::string_view text);
    Statement& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
    Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, const std::optional<std::string>& text);
    Statement& bindNull(int index);

    // Advances to the next row; false when done. Throws on failure.
    bool step();
    // Runs a statement that returns no rows.
    void run();
    // Makes the statement ready to run again with new values.
    void reset();

    std::string text(int column) const;
    std::optional<std::string> optionalText(int column) const;
    // The column's text without a copy, valid until the next step or reset.
    std::string_view view(int column) const;
    bool isNull(int column) const;
    std::int64_t integer(int column) const;

private:
    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
};

// An immediate write transaction holding the database lock; rolls back unless committed.
class Transaction
{
public:
    explicit Transaction(Database& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    Database& m_db;
    Database::Lock m_lock;
    bool m_done = false;
};

} // namespace devcloud
