#pragma once

#include <QByteArray>

#include <atomic>
#include <functional>
#include <thread>

namespace store {

// Moves what a store file's write-ahead log holds into the file on a
// connection and a thread of its own: SQLite's passive checkpoint, which
// copies the log's pages without holding up the store's readers or writers.
// A log that piled up while the file was in doubt can be hundreds of
// megabytes; the store's own checkpoint afterwards only has the log to cut.
class LogMover
{
public:
    // `done` runs on the mover's thread once it finished (also when it failed:
    // the store's own checkpoint then does the work).
    LogMover(const QByteArray& path, std::function<void()> done);
    // Waits for the move to finish.
    ~LogMover();
    LogMover(const LogMover&) = delete;
    LogMover& operator=(const LogMover&) = delete;

    bool finished() const { return m_finished.load(); }

private:
    std::atomic<bool> m_finished{false};
    std::thread m_thread;
};

} // namespace store
