#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace cloud {

class RealtimeDatabase;

// A location in the realtime database.
class DatabaseReference
{
public:
    DatabaseReference(RealtimeDatabase* database, QString path) : m_database(database), m_path(std::move(path)) {}

    DatabaseReference child(const QString& path) const;
    // A child under a new, time-ordered automatic key.
    DatabaseReference childByAutoId() const;
    const QString& path() const { return m_path; }
    // The last segment of the path.
    QString key() const;

    // Writes the value here; answers an error text or none.
    void setValue(const QJsonObject& value, std::function<void(std::optional<QString> error)> completion) const;
    // Reads the value here once; (value, error text). A missing value reads as null.
    void observeSingleEvent(std::function<void(const QJsonValue& value, std::optional<QString> error)> completion) const;

private:
    RealtimeDatabase* m_database;
    QString m_path;
};

// The hosted realtime database client (its REST interface). Writes carry the
// signed-in user's ID token; every answer arrives on the main thread.
class RealtimeDatabase
{
public:
    virtual ~RealtimeDatabase() = default;

    static RealtimeDatabase& database();
    // Replaces the process's client (tests); nullptr restores the real one.
    static void setDatabase(std::unique_ptr<RealtimeDatabase> client);

    DatabaseReference reference() { return DatabaseReference(this, QString()); }

    virtual void setValue(const QString& path, const QJsonObject& value,
                          std::function<void(std::optional<QString> error)> completion) = 0;
    virtual void readOnce(const QString& path,
                          std::function<void(const QJsonValue& value, std::optional<QString> error)> completion) = 0;
    // A new automatic key (time-ordered, unique).
    virtual QString makeAutoId() = 0;
};

} // namespace cloud
