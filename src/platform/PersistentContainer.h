#pragma once

#include <QString>

#include <optional>

struct sqlite3;

namespace platform {

// A small persistent container saved when the program quits: an SQLite file in
// the data directory with a context that can commit pending edits and save. It
// holds none of the program's records.
class PersistentContainer
{
public:
    // Opens (creating) "<data dir>/<name>.sqlite"; throws std::runtime_error when it cannot.
    explicit PersistentContainer(const QString& name);
    virtual ~PersistentContainer();
    PersistentContainer(const PersistentContainer&) = delete;
    PersistentContainer& operator=(const PersistentContainer&) = delete;

    const QString& name() const { return m_name; }
    QString path() const { return m_path; }

    // The context: whether edits are pending, committing them, saving them.
    virtual bool commitEditing();
    virtual bool hasChanges() const;
    // Nothing on success, else the error's description.
    virtual std::optional<QString> save();

    // Marks a value as changed (kept until the next save).
    void setValue(const QString& key, const QString& value);

protected:
    PersistentContainer(); // for test doubles: no file

private:
    QString m_name;
    QString m_path;
    sqlite3* m_db = nullptr;
    std::optional<std::pair<QString, QString>> m_pending;
};

} // namespace platform
