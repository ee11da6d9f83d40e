#include "store/StoreInternal.h"

#include <QFile>
#include <QFileInfo>
#include <QMetaObject>

// Refusing what is not a sound store file of ours before anything is written
// to it: a foreign or truncated file, a read-only one, another program's
// database, and damage inside the file (checked beside the first reads).

namespace store {

namespace {

std::uint32_t bigEndian32(const QByteArray& b, int at)
{
    return (std::uint32_t(std::uint8_t(b[at])) << 24) | (std::uint32_t(std::uint8_t(b[at + 1])) << 16)
        | (std::uint32_t(std::uint8_t(b[at + 2])) << 8) | std::uint32_t(std::uint8_t(b[at + 3]));
}

} // namespace

void checkExistingFile(const QString& path)
{
    QFile file(path);
    if (!file.exists() || file.size() == 0)
        return;
    if (!file.open(QIODevice::ReadOnly))
        throw StoreError(StoreError::Kind::Open,
                         QString("Unable to open the store file at '%1': %2").arg(path, file.errorString()));
    const QByteArray header = file.read(100);
    const qint64 size = file.size();
    if (header.size() < 100 || !header.startsWith(QByteArray("SQLite format 3\0", 16)))
        throw StoreError(StoreError::Kind::Open,
                         QString("The file at '%1' is not a store file (invalid header)").arg(path));
    std::uint32_t pageSize = (std::uint32_t(std::uint8_t(header[16])) << 8) | std::uint8_t(header[17]);
    if (pageSize == 1)
        pageSize = 65536;
    if (pageSize < 512 || (pageSize & (pageSize - 1)) != 0)
        throw StoreError(StoreError::Kind::Open,
                         QString("The file at '%1' is not a store file (invalid page size)").arg(path));
    const std::uint32_t pageCount = bigEndian32(header, 28);
    const bool countValid = bigEndian32(header, 24) == bigEndian32(header, 92);
    if (size % pageSize != 0 || (countValid && qint64(pageCount) * pageSize > size))
        throw StoreError(StoreError::Kind::Open,
                         QString("The store file at '%1' is damaged (truncated)").arg(path));
}

// Closing the last connection folds a write-ahead log into the file. Nothing
// of ours is in the log of a refused file: one that holds something was there
// before and stays as it is, and the file with it.
void keepExistingLog(sqlite3* db, const QString& path)
{
    if (QFileInfo(path + "-wal").size() > 0)
        sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
}

std::optional<QString> quickCheck(const QByteArray& path)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        const QString message = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString("out of memory");
        sqlite3_close_v2(db);
        return message;
    }
    std::optional<QString> problem;
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &stmt, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) {
        const QString answer = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
        if (answer != QLatin1String("ok"))
            problem = answer.simplified(); // one line: "*** in database main *** Page 7: ..."
    } else {
        problem = QString::fromUtf8(sqlite3_errmsg(db));
    }
    sqlite3_finalize(stmt);
    sqlite3_close_v2(db);
    return problem;
}

// A store that cannot be written would lose every later change without a word:
// it is refused like a damaged one. The directory must take the journal too.
void Store::requireWritableFile()
{
    const QFileInfo info(m_config.path);
    const bool readOnly = sqlite3_db_readonly(m_db, "main") == 1 || (info.exists() && !info.isWritable())
        || !QFileInfo(info.absolutePath()).isWritable();
    if (readOnly)
        throw StoreError(StoreError::Kind::Open,
                         QString("The store file at '%1' is read-only; changes could not be kept").arg(m_config.path));
}

// Only a file without anything in it (a new one) or one that holds the store's
// own record tables is the store: another program's database is refused
// before anything is written to it.
void Store::requireOwnTables()
{
    sqlite3_stmt* stmt = statement("SELECT type, name FROM sqlite_master");
    StatementUse use{stmt};
    bool anything = false;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        anything = true;
        const QString type = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
        const QString name = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)));
        if (type == QLatin1String("table") && schemaFor(name))
            return;
    }
    if (rc != SQLITE_DONE)
        throwSqlite(StoreError::Kind::Open, "The store file at '" + m_config.path + "' is damaged");
    if (anything)
        throw StoreError(StoreError::Kind::Open,
                         QString("The file at '%1' is not a store file (it holds another program's tables)").arg(m_config.path));
}

bool Store::writesAheadLog()
{
    sqlite3_stmt* stmt = statement("PRAGMA journal_mode");
    StatementUse use{stmt};
    return sqlite3_step(stmt) == SQLITE_ROW
        && QLatin1String(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))) == QLatin1String("wal");
}

// Damage inside the file (an overwritten page) shows only where it is read.
// The whole file is checked on a connection of its own beside the first
// reads, so that opening a large store does not wait for it; anything that
// writes waits for the answer first (`requireSoundFile`).
void Store::startIntegrityCheck()
{
    if (QFileInfo(m_config.path).size() == 0)
        return; // new: nothing to check
    QObject* notifier = m_notifier.get(); // outlives the check: it is waited for at close
    m_integrity = std::async(std::launch::async, [path = m_config.path.toUtf8(), notifier, self = weak_from_this()] {
        std::optional<QString> problem = quickCheck(path);
        QMetaObject::invokeMethod(notifier, [self] {
            if (auto store = self.lock(); store && !store->isClosed())
                store->reportDamage();
        }, Qt::QueuedConnection);
        return problem;
    });
}

void Store::takeIntegrityAnswer()
{
    if (!m_integrity.valid())
        return;
    if (const std::optional<QString> problem = m_integrity.get())
        m_damage = StoreError(StoreError::Kind::Open,
                              QString("The store file at '%1' is damaged (%2)").arg(m_config.path, *problem));
}

void Store::reportDamage()
{
    takeIntegrityAnswer();
    if (!m_damage || m_damageReported || !m_damageHandler)
        return;
    m_damageReported = true;
    const auto handler = m_damageHandler;
    handler(*m_damage);
}

void Store::requireSoundFile()
{
    takeIntegrityAnswer();
    if (m_damage)
        throw *m_damage;
}

std::optional<StoreError> Store::checkIntegrity()
{
    takeIntegrityAnswer();
    return m_damage;
}

} // namespace store
