#include "store/LogMover.h"
#include "store/StoreInternal.h"

#include <QFileInfo>
#include <QMetaObject>
#include <QTimer>

#include <algorithm>

// Moving the write-ahead log into the file: after a commit that left it long
// (unless more remote writes follow at once), after bulk index building, and
// at close.

namespace store {

namespace {

// A commit that leaves this much in the write-ahead log moves it into the file
// and truncates the log (SQLite's own checkpoint only reuses it).
constexpr int kCheckpointBytes = 1024 * 1024;
// A log longer than this (what piles up while the file is checked) is moved
// into the file beside the store's thread: moving 150 MB takes half a second.
constexpr qint64 kMoveBesideBytes = 16 * 1024 * 1024;
// Longer than a tick of the file system's clock.
constexpr int kStampAgainMs = 20;

} // namespace

void Store::readCheckpointThreshold()
{
    sqlite3_stmt* stmt = statement("PRAGMA page_size");
    StatementUse use{stmt};
    if (sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_int(stmt, 0) > 0)
        m_checkpointPages = std::max(1, kCheckpointBytes / sqlite3_column_int(stmt, 0));
}

int Store::walCommitted(void* self, sqlite3* db, const char* name, int pages)
{
    auto* store = static_cast<Store*>(self);
    store->m_walPages = pages;
    // Commits outside write transactions (the sync bookkeeping) get SQLite's
    // usual passive checkpoint, which this hook replaces; a write transaction's
    // own commit is moved into the file by `commitWrite`, unless held.
    if (!store->m_write && pages >= store->m_checkpointPages && store->fileKnownSound() && !store->m_mover
        && qint64(pages) * (kCheckpointBytes / store->m_checkpointPages) < kMoveBesideBytes)
        sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    return SQLITE_OK;
}

bool Store::statementInProgress() const
{
    for (sqlite3_stmt* s = sqlite3_next_stmt(m_db, nullptr); s; s = sqlite3_next_stmt(m_db, s)) {
        if (sqlite3_stmt_busy(s))
            return true;
    }
    return false;
}

void Store::checkpoint()
{
    // Nothing is moved into a file in doubt: the log keeps it until the check found the file sound.
    if (!m_db || m_config.readOnly || !fileKnownSound())
        return;
    // A mover at work does the long part; the log is cut once it is done.
    if (m_mover)
        return;
    // A truncating checkpoint waits for readers; one of our own would wait for ever.
    if (statementInProgress())
        return;
    // Another program's write or read holds a truncation up: it is not waited
    // for (the store's thread would stall with it), the next one tries again.
    sqlite3_busy_timeout(m_db, 0);
    const int rc = sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    sqlite3_busy_timeout(m_db, kBusyWaitMs);
    if (rc != SQLITE_OK)
        return;
    m_walPages = 0;
    // The file as it is now is known sound: a run ended from here on need
    // not have it checked whole. The mark counts once stamped a tick after
    // the file's change; that is left to the event loop, not waited for.
    CloseMark::write(m_config.path, CloseMark::Tick::Later);
    QTimer::singleShot(kStampAgainMs, m_notifier.get(), [path = m_config.path] { CloseMark::stampAgain(path); });
}

} // namespace store

namespace store {

void Store::checkpointBeside()
{
    if (!m_db || m_config.readOnly || !fileKnownSound() || m_mover || m_write)
        return;
    if (QFileInfo(m_config.path + "-wal").size() < kMoveBesideBytes) {
        checkpoint();
        return;
    }
    QObject* notifier = m_notifier.get(); // outlives the mover: it is waited for at close
    m_mover = std::make_unique<LogMover>(m_config.path.toUtf8(), [notifier, self = weak_from_this()] {
        QMetaObject::invokeMethod(notifier, [self] {
            if (auto store = self.lock(); store && !store->isClosed())
                store->moverDone();
        }, Qt::QueuedConnection);
    });
}

void Store::moverDone()
{
    m_mover.reset();
    if (!m_write)
        checkpoint();
}

} // namespace store
