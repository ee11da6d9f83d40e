/*
 * Keeps an edit in memory until save writes it as a row of an SQLite table. The constructor either
 * leaves an open database with its table in place or throws; the default constructor leaves the
 * database null.
 */
#include "platform/PersistentContainer.h"

#include <QDir>
#include <QStandardPaths>

#include <sqlite3.h>

#include <stdexcept>

namespace platform {

PersistentContainer::PersistentContainer() = default;

PersistentContainer::PersistentContainer(const QString& name) : m_name(name)
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(dir);
    m_path = dir + "/" + name + ".sqlite";
    if (sqlite3_open_v2(m_path.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK
        || sqlite3_exec(m_db, "CREATE TABLE IF NOT EXISTS context (key TEXT PRIMARY KEY, value TEXT)", nullptr, nullptr,
                        nullptr) != SQLITE_OK) {
        // The message has to be read before the handle is closed. SQLite can hand back a handle
        // even when opening fails, and the destructor does not run after a throwing constructor,
        // so it is closed here.
        const QString message = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString("out of memory");
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        throw std::runtime_error(QString("The persistent store at %1 could not be loaded: %2").arg(m_path, message).toStdString());
    }
}

PersistentContainer::~PersistentContainer()
{
    if (m_db)
        sqlite3_close_v2(m_db);
}

bool PersistentContainer::commitEditing()
{
    return true;
}

bool PersistentContainer::hasChanges() const
{
    return m_pending.has_value();
}

void PersistentContainer::setValue(const QString& key, const QString& value)
{
    m_pending = std::make_pair(key, value);
}

std::optional<QString> PersistentContainer::save()
{
    // Having nothing to write counts as success, even without a database.
    if (!m_pending)
        return std::nullopt;
    if (!m_db)
        return QString("The persistent store is not open");
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(m_db, "INSERT OR REPLACE INTO context (key, value) VALUES (?, ?)", -1, &stmt, nullptr);
    const QByteArray key = m_pending->first.toUtf8(), value = m_pending->second.toUtf8();
    // The lengths are UTF-8 byte counts, not character counts.
    sqlite3_bind_text(stmt, 1, key.constData(), int(key.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 2, value.constData(), int(value.size()), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(stmt);
    sqlite3_finalize(stmt);
    // On failure the edit stays pending, so hasChanges remains true and the next save tries again.
    if (rc != SQLITE_DONE)
        return QString::fromUtf8(sqlite3_errmsg(m_db));
    m_pending.reset();
    return std::nullopt;
}

} // namespace platform
