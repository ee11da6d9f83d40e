/*
 * Gives callers path-like references and passes their reads and writes to one process-wide client.
 * A DatabaseReference is only a client pointer and a path, so making children contacts nothing.
 */
#include "cloud/RealtimeDatabase.h"

#include "cloud/RealtimeDatabaseClient.h"
#include "platform/InstallationSettings.h"

#include <QStringList>

namespace cloud {

namespace {

// Owned here once setDatabase has released it from its unique_ptr.
RealtimeDatabase* g_replacement = nullptr;

// Empty segments are dropped: "/a//b/" and "c" give "a/b/c". Two empty inputs give the empty path,
// the root.
QString joined(const QString& base, const QString& path)
{
    QStringList segments = base.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    segments += path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return segments.join(QLatin1Char('/'));
}

} // namespace

DatabaseReference DatabaseReference::child(const QString& path) const
{
    return DatabaseReference(m_database, joined(m_path, path));
}

DatabaseReference DatabaseReference::childByAutoId() const
{
    return child(m_database->makeAutoId());
}

QString DatabaseReference::key() const
{
    return m_path.section(QLatin1Char('/'), -1);
}

void DatabaseReference::setValue(const QJsonObject& value, std::function<void(std::optional<QString>)> completion) const
{
    m_database->setValue(m_path, value, std::move(completion));
}

void DatabaseReference::observeSingleEvent(std::function<void(const QJsonValue&, std::optional<QString>)> completion) const
{
    m_database->readOnce(m_path, std::move(completion));
}

RealtimeDatabase& RealtimeDatabase::database()
{
    if (g_replacement)
        return *g_replacement;
    // Kept for the life of the process (never destroyed after the event loop is gone).
    static RealtimeDatabase* const client =
        new RealtimeDatabaseClient(QUrl(platform::InstallationSettings::hostedServices().string("DATABASE_URL")));
    return *client;
}

void RealtimeDatabase::setDatabase(std::unique_ptr<RealtimeDatabase> client)
{
    // References hold a bare pointer to their client, so those made from the earlier replacement
    // must not be used after this.
    delete g_replacement;
    g_replacement = client.release();
}

} // namespace cloud
