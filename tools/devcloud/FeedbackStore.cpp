/*
 * Stores received support requests in an SQLite table and returns them as JSON. Each add or list
 * call holds the database lock while its statement runs, so both can be called from several
 * threads. Absent form fields stay NULL in the table and become JSON null, distinct from an empty
 * string, and the answer is kept as JSON text that is parsed again on reading.
 */
#include "FeedbackStore.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace devcloud {

namespace {
// "2025-03-03T09:05:00.123Z"
std::string utcTimestamp()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // Taken from the same instant as the seconds, so the two parts agree: 1500 ms since the epoch
    // gives second 1 and 500 here, and 7 is padded to "007" below.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &tm);
    char out[40];
    std::snprintf(out, sizeof out, "%s.%03dZ", text, static_cast<int>(ms));
    return out;
}
} // namespace

FeedbackStore::FeedbackStore(Database& database) : m_database(database)
{
    // IF NOT EXISTS keeps the rows of earlier runs when the same database file is opened again.
    m_database.exec(R"(
        CREATE TABLE IF NOT EXISTS feedback (
            id INTEGER PRIMARY KEY AUTOINCREMENT,
            received_at TEXT NOT NULL,
            content_type TEXT NOT NULL,
            body TEXT NOT NULL,
            feedback TEXT,
            suggestions TEXT,
            email TEXT,
            answer TEXT NOT NULL
        );)");
}

void FeedbackStore::add(const ReceivedFeedback& feedback)
{
    auto lock = m_database.lock();
    Statement insert(m_database,
                     "INSERT INTO feedback (received_at, content_type, body, feedback, suggestions, email, answer) VALUES (?, ?, ?, ?, ?, ?, ?)");
    // Parameters count from 1, while the columns read in list() count from 0. The temporary
    // timestamp may go after this line because bind copies its text.
    insert.bind(1, utcTimestamp()).bind(2, feedback.contentType).bind(3, feedback.body);
    insert.bind(4, feedback.feedback).bind(5, feedback.suggestions).bind(6, feedback.email).bind(7, feedback.answer.dump());
    insert.run();
}

nlohmann::json FeedbackStore::list() const
{
    const auto optional = [](const std::optional<std::string>& v) { return v ? nlohmann::json(*v) : nlohmann::json(); };
    nlohmann::json out = nlohmann::json::array();
    // Held until the last row is read, so no add from another thread falls in between.
    auto lock = m_database.lock();
    Statement select(m_database,
                     "SELECT id, received_at, content_type, body, feedback, suggestions, email, answer FROM feedback ORDER BY id");
    while (select.step()) {
        out.push_back({
            {"id", select.integer(0)},
            {"receivedAt", select.text(1)},
            {"contentType", select.text(2)},
            {"body", select.text(3)},
            {"feedback", optional(select.optionalText(4))},
            {"suggestions", optional(select.optionalText(5))},
            {"email", optional(select.optionalText(6))},
            {"answer", nlohmann::json::parse(select.text(7))},
        });
    }
    return out;
}

} // namespace devcloud
