#include "store/FileSnapshot.h"
#include "store/StoreInternal.h"
#include "store/WholeFileCheck.h"

#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QScopeGuard>
#include <QThread>

#include <exception>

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

namespace {

bool exists(const QString& path)
{
    return QFileInfo::exists(path);
}

// What SQLite answers to a statement that yields one value, or its error.
struct Answer
{
    int rc = SQLITE_OK;
    std::int64_t value = 0;
};

Answer askOne(sqlite3* db, const char* sql)
{
    Answer answer;
    sqlite3_stmt* stmt = nullptr;
    answer.rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    if (answer.rc == SQLITE_OK) {
        answer.rc = sqlite3_step(stmt);
        if (answer.rc == SQLITE_ROW) {
            answer.value = sqlite3_column_int64(stmt, 0);
            answer.rc = SQLITE_OK;
        }
    }
    sqlite3_finalize(stmt);
    return answer;
}

StoreError inUse(const QString& path, const QString& message)
{
    return StoreError(StoreError::Kind::Open,
                      QString("The store file at '%1' is in use by another program (%2)").arg(path, message));
}

// SQLite's error while reading a file at open, said as what it is: another
// program's lock, damage, or a failure to read that says nothing of the file.
[[noreturn]] void refuse(sqlite3* db, int rc, const QString& path)
{
    const QString message = QString::fromUtf8(sqlite3_errmsg(db));
    if ((rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED)
        throw inUse(path, message);
    if (damageCode(rc))
        throw StoreError(StoreError::Kind::Open, QString("The store file at '%1' is damaged (%2)").arg(path, message));
    throw StoreError(StoreError::Kind::Open, QString("Unable to read the store file at '%1' (%2)").arg(path, message));
}

const ObjectSchema* schemaNamed(const StoreConfiguration& config, const QString& name)
{
    for (const ObjectSchema* schema : config.schema) {
        if (schema->className() == name)
            return schema;
    }
    return nullptr;
}

// Only a file without anything in it (a new one) or one that holds the
// store's own record tables is the store.
void requireOwnTables(sqlite3* db, const StoreConfiguration& config)
{
    const QString& path = config.path;
    std::vector<QString> own;
    bool anything = false;
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, "SELECT type, name FROM sqlite_master", -1, &stmt, nullptr);
    while (stmt && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        anything = true;
        const QString type = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
        const QString name = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)));
        if (type == QLatin1String("table") && schemaNamed(config, name))
            own.push_back(name);
    }
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE)
        refuse(db, rc, path);
    if (anything && own.empty())
        throw StoreError(StoreError::Kind::Open,
                         QString("The file at '%1' is not a store file (it holds another program's tables)").arg(path));
    // The store's tables all begin with its row column.
    for (const QString& name : own) {
        sqlite3_stmt* columns = nullptr;
        bool hasRow = false;
        rc = sqlite3_prepare_v2(db, "SELECT 1 FROM pragma_table_info(?) WHERE name = '_row'", -1, &columns, nullptr);
        if (rc == SQLITE_OK) {
            const QByteArray table = name.toUtf8();
            sqlite3_bind_text(columns, 1, table.constData(), int(table.size()), SQLITE_TRANSIENT);
            rc = sqlite3_step(columns);
            hasRow = rc == SQLITE_ROW;
        }
        sqlite3_finalize(columns);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            refuse(db, rc, path);
        if (!hasRow)
            throw StoreError(StoreError::Kind::Open,
                             QString("The table %1 of '%2' was not written by this store").arg(quoted(name), path));
    }
}

} // namespace

void checkExistingFile(const QString& path)
{
    QFile file(path);
    if (!file.exists() || file.size() == 0)
        return;
    // The file alone is the store only without a log or a journal beside it:
    // a write-ahead log may hold page 1 and the pages past the end (a
    // checkpoint cut short writes page 1 first), and a journal restores the
    // file as it was before a write that was cut short (one cut short while
    // making the file may not have written page 1 yet). With either, SQLite's
    // own reading judges (`inspectExistingFile`).
    if (exists(path + "-wal") || exists(path + "-journal"))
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
    // The header's page count holds only while its "valid for" number matches
    // the change counter.
    const std::uint32_t pageCount = bigEndian32(header, 28);
    const bool countValid = pageCount != 0 && bigEndian32(header, 24) == bigEndian32(header, 92);
    if (countValid && qint64(pageCount) * pageSize > size)
        throw StoreError(StoreError::Kind::Open,
                         QString("The store file at '%1' is damaged (truncated)").arg(path));
}

namespace {

// A store of this configuration, as `db` reads it.
void inspectTables(sqlite3* db, const StoreConfiguration& config)
{
    const QString& path = config.path;
    const Answer version = askOne(db, "PRAGMA user_version");
    if (version.rc != SQLITE_OK)
        refuse(db, version.rc, path);
    if (version.value < 0 || std::uint64_t(version.value) > config.schemaVersion)
        throw StoreError(StoreError::Kind::SchemaMismatch,
                         QString("Provided schema version %1 is less than last set version %2.")
                             .arg(config.schemaVersion).arg(version.value));
    // The store marks nothing; a mark is another program's, even on an empty database.
    const Answer application = askOne(db, "PRAGMA application_id");
    if (application.rc != SQLITE_OK)
        refuse(db, application.rc, path);
    if (application.value != 0)
        throw StoreError(StoreError::Kind::Open,
                         QString("The file at '%1' is not a store file (it belongs to another program)").arg(path));
    requireOwnTables(db, config);
}

// A file in the write-ahead log whose log has its index beside it (another
// program has it open, or had): SQLite's own reader reads it as one state,
// holding its read mark in the index so that no checkpoint moves the log
// under it, where the snapshot could only read again and again beside a
// program that commits all the time. Read-only, it writes neither the file
// nor the log; at most it rebuilds the index. Nothing when it cannot be read
// so (the index not writable): the snapshot reads it then.
bool inspectedThroughTheLogsIndex(const StoreConfiguration& config)
{
    const QString& path = config.path;
    if (!QFileInfo::exists(path + "-wal") || !QFileInfo::exists(path + "-shm") || QFileInfo::exists(path + "-journal"))
        return false;
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const QByteArray header = file.read(20);
        // Bytes 18 and 19: 2 for a file in the write-ahead log.
        if (header.size() < 20 || header[18] != 2 || header[19] != 2)
            return false;
    }
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(db);
        return false;
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, kBusyWaitMs);
    const auto closeDb = qScopeGuard([&db] {
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close_v2(db);
    });
    const int begun = sqlite3_exec(db, "BEGIN; SELECT count(*) FROM sqlite_master;", nullptr, nullptr, nullptr);
    if (begun != SQLITE_OK) {
        const int rc = sqlite3_extended_errcode(db);
        if (damageCode(rc) || (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED)
            refuse(db, rc, path);
        return false;
    }
    inspectTables(db, config);
    return true;
}

// What the snapshot of an existing file shows: a store of this configuration
// SQLite can read, and, when opening would play a journal back into it, sound.
void inspectSnapshot(FileSnapshot& snapshot, const StoreConfiguration& config)
{
    const QString& path = config.path;
    sqlite3* db = snapshot.db();
    if (!db)
        throw StoreError(StoreError::Kind::Open,
                         QString("Unable to open the store file at '%1': %2").arg(path, snapshot.error()));
    sqlite3_busy_timeout(db, kBusyWaitMs);
    inspectTables(db, config);
    // Opening it will play a journal back into the file: only a sound file is changed.
    if (snapshot.recoveryChangesFile()) {
        const WholeFileCheck::Answer answer = quickCheckAnswer(db);
        if (answer.verdict == WholeFileCheck::Verdict::Damaged)
            throw StoreError(StoreError::Kind::Open, QString("The store file at '%1' is damaged (%2)").arg(path, answer.problem));
        if (answer.verdict == WholeFileCheck::Verdict::Unanswered)
            throw StoreError(StoreError::Kind::Open,
                             QString("Unable to read the store file at '%1' (%2)").arg(path, answer.problem));
    }
}

// As often as SQLite's readers try again on a log that another program moves on.
constexpr int kInspections = 100;

} // namespace

void inspectExistingFile(const StoreConfiguration& config)
{
    const QString& path = config.path;
    if (QFileInfo(path).size() == 0)
        return; // new, or missing: made anew
    if (inspectedThroughTheLogsIndex(config))
        return;
    // The snapshot reads the log beside the file without a read mark in its
    // index, so another program's commit or checkpoint may move the log on
    // under it; what it read then may mix two states of the file and says
    // nothing. It is read again, as SQLite's readers do on a log that moved.
    for (int attempt = 1;; ++attempt) {
        std::exception_ptr refusal;
        bool moved = false;
        {
            FileSnapshot snapshot(path);
            try {
                inspectSnapshot(snapshot, config);
            } catch (const StoreError&) {
                refusal = std::current_exception();
            }
            moved = snapshot.logMoved();
        }
        if (!moved) {
            if (refusal)
                std::rethrow_exception(refusal);
            return;
        }
        if (attempt == kInspections)
            throw inUse(path, QStringLiteral("its log kept changing while it was read"));
        QThread::usleep(std::min<unsigned long>(10000, 20ul * attempt * attempt));
    }
}

void requireWritablePlace(const QString& path)
{
    const QFileInfo info(path);
    if ((info.exists() && !info.isWritable()) || !QFileInfo(info.absolutePath()).isWritable())
        throw StoreError(StoreError::Kind::Open,
                         QString("The store file at '%1' is read-only; changes could not be kept").arg(path));
}

FilesBeside FilesBeside::of(const QString& path)
{
    FilesBeside files;
    files.path = path;
    files.log = QFileInfo(path + "-wal").size() > 0;
    files.logThere = exists(path + "-wal");
    files.indexThere = exists(path + "-shm");
    return files;
}

// Closing the last connection folds a write-ahead log into the file. Nothing
// of ours is in the log of a refused file: one that held something before
// the store opened stays as it is, and the file with it.
void FilesBeside::keepLogOnClose(sqlite3* db) const
{
    if (log)
        sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
}

// An open that failed part-way (a full disk) may leave the log and its index
// made, empty, beside a file that is not the store.
void FilesBeside::removeEmptyNewOnes() const
{
    for (const auto& [suffix, there] : {std::pair{"-wal", logThere}, std::pair{"-shm", indexThere}}) {
        const QFileInfo made(path + suffix);
        if (!there && made.exists() && made.size() == 0)
            QFile::remove(made.filePath());
    }
}

// A store that cannot be written would lose every later change without a word:
// it is refused like a damaged one (checked before opening too, so that no
// log appears beside it). The directory must take the journal too.
void Store::requireWritableFile()
{
    if (sqlite3_db_readonly(m_db, "main") == 1)
        throw StoreError(StoreError::Kind::Open,
                         QString("The store file at '%1' is read-only; changes could not be kept").arg(m_config.path));
    requireWritablePlace(m_config.path);
}

// Another program writing the file for longer than the busy wait would make
// every write fail later, each on its own: it is refused at once instead. A
// file in the rollback journal is switched to the write-ahead log at open,
// which needs it to itself: another program reading it is refused alike.
void Store::requireWriteLock()
{
    int rc = sqlite3_exec(m_db, writesAheadLog() ? "BEGIN IMMEDIATE" : "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    if ((rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED)
        refuse(m_db, rc, m_config.path);
    if (rc != SQLITE_OK)
        throwSqlite(StoreError::Kind::Open, "Unable to write the store file at '" + m_config.path + "'");
}

bool Store::writesAheadLog()
{
    sqlite3_stmt* stmt = statement("PRAGMA journal_mode");
    StatementUse use{stmt};
    return sqlite3_step(stmt) == SQLITE_ROW
        && QLatin1String(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))) == QLatin1String("wal");
}

// The journal mode is kept in the file's header; a reader that came since
// the write lock was tried holds the switch up like a writer.
void Store::switchToWriteAheadLog()
{
    sqlite3_stmt* stmt = statement("PRAGMA journal_mode=WAL");
    StatementUse use{stmt};
    const int rc = sqlite3_step(stmt);
    if (rc != SQLITE_ROW)
        refuse(m_db, rc, m_config.path);
    if (QLatin1String(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))) != QLatin1String("wal"))
        throw inUse(m_config.path, QStringLiteral("its journal could not be changed"));
}

// Damage inside the file (an overwritten page) shows only where it is read.
// When the file is in doubt, the whole of it is checked on a connection and
// a thread of its own, against the file as it is now (`WholeFileCheck`):
// opening a large store does not wait for it, nor do writes, which go into
// the log and stay out of the file until the check found it sound.
void Store::startIntegrityCheck()
{
    QObject* notifier = m_notifier.get(); // outlives the check: it is ended at close
    m_check = std::make_unique<WholeFileCheck>(m_config.path.toUtf8(), [notifier, self = weak_from_this()] {
        QMetaObject::invokeMethod(notifier, [self] {
            if (auto store = self.lock(); store && !store->isClosed())
                store->checkAnswered();
        }, Qt::QueuedConnection);
    });
}

void Store::takeIntegrityAnswer()
{
    if (m_damage || !m_check)
        return;
    if (const auto answer = m_check->answer(); answer && answer->verdict == WholeFileCheck::Verdict::Damaged) {
        m_damage = StoreError(StoreError::Kind::Open,
                              QString("The store file at '%1' is damaged (%2)").arg(m_config.path, answer->problem));
        rememberDamage();
    }
}

void Store::rememberDamage() const
{
    if (m_damage && !m_config.readOnly)
        DamageMark::write(m_config.path, m_damage->description());
}

// Until its answer reached the store's thread, the check counts as running.
bool Store::checkRunning() const
{
    return m_check && !m_check->heard();
}

bool Store::fileKnownSound() const
{
    if (m_damage || m_damageSeen)
        return false;
    if (!m_check)
        return true;
    const auto answer = m_check->answer();
    return answer && answer->verdict == WholeFileCheck::Verdict::Sound;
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

void Store::checkAnswered()
{
    if (m_check)
        m_check->markHeard();
    reportDamage();
    std::vector<std::function<void()>> waiting;
    waiting.swap(m_afterCheck);
    for (const auto& then : waiting) {
        if (isClosed())
            return;
        then();
    }
    // What was written meanwhile may now be moved into the file.
    if (!isClosed())
        checkpointBeside();
}

void Store::whenChecked(std::function<void()> then)
{
    // Once the answer has been delivered on this thread (the damage handler
    // called): never inside this call while a check was started.
    if (!checkRunning()) {
        then();
        return;
    }
    m_afterCheck.push_back(std::move(then));
}

void Store::requireSoundFile()
{
    takeIntegrityAnswer();
    if (m_damage)
        throw *m_damage;
}

void Store::requireCheckedSound()
{
    if (!m_check)
        return;
    const WholeFileCheck::Answer answer = m_check->wait();
    requireSoundFile();
    if (answer.verdict != WholeFileCheck::Verdict::Sound)
        throw StoreError(StoreError::Kind::Open,
                         QString("Unable to check the store file at '%1' (%2)").arg(m_config.path, answer.problem));
}

std::optional<StoreError> Store::checkIntegrity()
{
    if (m_check)
        m_check->wait();
    takeIntegrityAnswer();
    return m_damage;
}

} // namespace store
