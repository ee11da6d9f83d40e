#include "store/WholeFileCheck.h"

#include "store/StoreInternal.h"

namespace store {

namespace {

WholeFileCheck::Answer failure(sqlite3* db, int rc)
{
    const QString message = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
    return {damageCode(rc) ? WholeFileCheck::Verdict::Damaged : WholeFileCheck::Verdict::Unanswered, message};
}

} // namespace

WholeFileCheck::Answer quickCheckAnswer(sqlite3* db)
{
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &stmt, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_step(stmt);
    WholeFileCheck::Answer answer;
    if (rc == SQLITE_ROW) {
        const QString text = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
        if (text == QLatin1String("ok"))
            answer.verdict = WholeFileCheck::Verdict::Sound;
        else
            answer = {WholeFileCheck::Verdict::Damaged, text.simplified()}; // one line: "*** in database main *** Page 7: ..."
    } else {
        answer = failure(db, rc);
    }
    sqlite3_finalize(stmt);
    return answer;
}

WholeFileCheck::WholeFileCheck(const QByteArray& path, std::function<void()> answered)
{
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_extended_result_codes(db, 1);
        sqlite3_busy_timeout(db, kBusyWaitMs);
        // The read transaction fixes what the check reads: the file as it is now.
        rc = sqlite3_exec(db, "BEGIN; SELECT count(*) FROM sqlite_master;", nullptr, nullptr, nullptr);
    }
    if (rc != SQLITE_OK) {
        m_answer = failure(db, rc);
        sqlite3_close_v2(db);
        if (answered)
            answered();
        return;
    }
    // sqlite3_interrupt() is forgotten by a statement that starts after it;
    // the flag, polled between steps, is not.
    sqlite3_progress_handler(db, 1, [](void* self) -> int {
        const auto* check = static_cast<WholeFileCheck*>(self);
        std::lock_guard lock(check->m_mutex);
        return check->m_interrupted ? 1 : 0;
    }, this);
    m_db = db;
    m_thread = std::thread([this, answered = std::move(answered)]() mutable { run(std::move(answered)); });
}

WholeFileCheck::~WholeFileCheck()
{
    interrupt();
    if (m_thread.joinable())
        m_thread.join();
}

void WholeFileCheck::run(std::function<void()> answered)
{
    Answer answer = quickCheckAnswer(m_db);
    bool interrupted;
    {
        std::lock_guard lock(m_mutex);
        interrupted = m_interrupted;
        sqlite3_close_v2(m_db); // ends the read transaction
        m_db = nullptr;
    }
    // A check cut short says nothing, whatever it had found so far.
    if (interrupted)
        answer = {Verdict::Unanswered, QStringLiteral("interrupted")};
    finish(answer);
    if (!interrupted && answered)
        answered();
}

void WholeFileCheck::finish(Answer answer)
{
    std::lock_guard lock(m_mutex);
    m_answer = std::move(answer);
    m_done.notify_all();
}

std::optional<WholeFileCheck::Answer> WholeFileCheck::answer() const
{
    std::lock_guard lock(m_mutex);
    return m_answer;
}

WholeFileCheck::Answer WholeFileCheck::wait() const
{
    std::unique_lock lock(m_mutex);
    m_done.wait(lock, [this] { return m_answer.has_value(); });
    return *m_answer;
}

void WholeFileCheck::interrupt()
{
    std::lock_guard lock(m_mutex);
    if (m_answer)
        return;
    m_interrupted = true;
    if (m_db)
        sqlite3_interrupt(m_db);
}

} // namespace store
