#include "store/LogMover.h"

#include "store/StoreInternal.h"

namespace store {

LogMover::LogMover(const QByteArray& path, std::function<void()> done)
{
    m_thread = std::thread([this, path, done = std::move(done)] {
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK) {
            sqlite3_busy_timeout(db, kBusyWaitMs);
            sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        }
        // Not the file's last connection (the store's stays open while this
        // runs): closing it leaves the log alone.
        sqlite3_close_v2(db);
        m_finished = true;
        if (done)
            done();
    });
}

LogMover::~LogMover()
{
    if (m_thread.joinable())
        m_thread.join();
}

} // namespace store
