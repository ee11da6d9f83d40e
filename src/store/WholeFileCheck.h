#pragma once

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

struct sqlite3;

namespace store {

// SQLite's check of every page of a store file, on a connection and a thread
// of its own. The connection's read transaction is taken before the
// constructor returns, so the check reads the file as it was then: the store
// goes on committing into its write-ahead log meanwhile, and none of that is
// moved into the file (a checkpoint would wait for this reader) until the
// answer is in.
class WholeFileCheck
{
public:
    enum class Verdict {
        Sound,
        Damaged,    // SQLite found the file damaged: `problem` says where
        Unanswered, // interrupted, or the file could not be read (`problem`): nothing is known
    };
    struct Answer
    {
        Verdict verdict = Verdict::Unanswered;
        QString problem;
    };

    // `answered` runs on the check's thread once the answer is in (not after
    // an interruption).
    WholeFileCheck(const QByteArray& path, std::function<void()> answered);
    // Interrupts a check still running and waits for its thread.
    ~WholeFileCheck();
    WholeFileCheck(const WholeFileCheck&) = delete;
    WholeFileCheck& operator=(const WholeFileCheck&) = delete;

    // The answer once it is in, without waiting.
    std::optional<Answer> answer() const;
    Answer wait() const;
    // Ends a check still running; its answer is then Unanswered.
    void interrupt();
    // The owner's thread has acted on the answer (used on that thread only).
    void markHeard() { m_heard = true; }
    bool heard() const { return m_heard; }

private:
    void run(std::function<void()> answered);
    void finish(Answer answer);

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_done;
    sqlite3* m_db = nullptr; // the check's connection while it runs
    bool m_interrupted = false;
    std::optional<Answer> m_answer;
    bool m_heard = false;
    std::thread m_thread;
};

// What SQLite answers to its quick check on `db`, inside whatever read
// transaction is open there.
WholeFileCheck::Answer quickCheckAnswer(sqlite3* db);

} // namespace store
