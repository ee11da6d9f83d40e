#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

struct sqlite3;

namespace store {

// A store file as SQLite finds it when it opens it (a journal left by a
// write that was cut short played back, a write-ahead log read in), read
// without changing anything on disk: no file beside it is made or removed.
// What the reads recover stays in memory for as long as the snapshot lives.
class FileSnapshot
{
public:
    explicit FileSnapshot(const QString& path);
    ~FileSnapshot();
    FileSnapshot(const FileSnapshot&) = delete;
    FileSnapshot& operator=(const FileSnapshot&) = delete;

    // The connection to read with (every statement finalized before the
    // snapshot ends), or null when it could not be opened (see `error`).
    sqlite3* db() const { return m_db; }
    const QString& error() const { return m_error; }
    // Whether the reads so far found something SQLite would write into the
    // file itself when it opens it: a journal to play back.
    bool recoveryChangesFile() const;
    // Whether another program moved the write-ahead log on since the snapshot
    // was made (a commit, or a checkpoint that restarted or truncated it).
    // The snapshot holds no read mark in the log's index, as SQLite's readers
    // do: what it read since may then mix two states of the file, and must be
    // read again.
    bool logMoved() const;

private:
    // What moves on whenever another connection commits or moves the log
    // into the file. The log's own size and header are not enough: a commit
    // followed by a checkpoint that truncates the log leaves both as they
    // were (empty). The log's index (shared memory) counts every commit and
    // every restart of the log and how far a checkpoint got; the file's size
    // and change time move when a checkpoint writes into it.
    struct LogState
    {
        bool there = false;
        qint64 size = 0;
        QByteArray header;
        QByteArray index; // the index's header and checkpoint progress, as the writers left them
        qint64 fileSize = -1;
        qint64 fileChanged = 0; // change time of the file, in nanoseconds
        qint64 fileModified = 0;

        static LogState of(const QString& path);
        bool operator==(const LogState&) const = default;
    };
    struct Vfs;
    QString m_path;
    LogState m_log;
    std::unique_ptr<Vfs> m_vfs;
    sqlite3* m_db = nullptr;
    QString m_error;
};

} // namespace store
