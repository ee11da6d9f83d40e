#include "store/StoreInternal.h"
#include "store/LogMover.h"
#include "store/WholeFileCheck.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <atomic>
#include <cstdlib>

// The store file: opening it (its checks are in StoreFileChecks.cpp), its
// tables and indexes as the schema declares them, and closing it.

namespace store {

namespace {

// The page cache: a large write keeps every page it touches in memory.
constexpr int kCacheKiB = 64 * 1024;

std::map<QString, std::weak_ptr<Store>>& openStores()
{
    static std::map<QString, std::weak_ptr<Store>> stores;
    return stores;
}

// A program that ends by exit() without its quit (the display connection
// lost at the end of a desktop session ends a Qt program so) still closes
// its stores cleanly. Closing them needs no event loop.
void closeStoresAtExit()
{
    std::vector<std::shared_ptr<Store>> open;
    for (const auto& [path, weak] : openStores()) {
        if (auto store = weak.lock())
            open.push_back(std::move(store));
    }
    for (const auto& store : open)
        store->close();
}

std::uint64_t nextSerial()
{
    static std::atomic<std::uint64_t> serial{0};
    return ++serial;
}

QString sqlType(FieldType type)
{
    switch (type) {
    case FieldType::String:
    case FieldType::ObjectId:
    case FieldType::IntList:
        return "TEXT";
    case FieldType::Int:
    case FieldType::Bool:
    case FieldType::Date:
        return "INTEGER";
    case FieldType::Double:
        return "REAL";
    }
    return "BLOB";
}

QString sqlDefault(FieldType type)
{
    switch (type) {
    case FieldType::String: return "''";
    case FieldType::IntList: return "'[]'";
    case FieldType::ObjectId: return "'000000000000000000000000'";
    case FieldType::Double: return "0.0";
    default: return "0";
    }
}

QString columnDefinition(const Property& p)
{
    QString def = quoted(p.column) + " " + sqlType(p.type);
    if (!p.optional)
        def += " NOT NULL DEFAULT " + sqlDefault(p.type);
    return def;
}


std::optional<StoreConfiguration>& defaultConfig()
{
    static std::optional<StoreConfiguration> config;
    return config;
}

} // namespace

void Store::setDefaultConfiguration(const StoreConfiguration& configuration)
{
    defaultConfig() = configuration;
}

std::optional<StoreConfiguration> Store::defaultConfiguration()
{
    return defaultConfig();
}

std::shared_ptr<Store> Store::openDefault()
{
    if (!defaultConfig())
        throw StoreError(StoreError::Kind::Usage, "No default store configuration has been set");
    return open(*defaultConfig());
}

std::shared_ptr<Store> Store::open(const StoreConfiguration& configuration)
{
    if (configuration.path.isEmpty())
        throw StoreError(StoreError::Kind::Open, "No file path was given for the store");
    const QString key = QFileInfo(configuration.path).absoluteFilePath();
    auto& stores = openStores();
    if (auto it = stores.find(key); it != stores.end()) {
        if (auto existing = it->second.lock(); existing && !existing->isClosed()) {
            if (existing->m_config.schemaVersion != configuration.schemaVersion)
                throw StoreError(StoreError::Kind::SchemaMismatch,
                                 QString("The store at '%1' is already open with schema version %2")
                                     .arg(key).arg(existing->m_config.schemaVersion));
            return existing;
        }
    }
    static const int closesAtExit = std::atexit(closeStoresAtExit);
    (void)closesAtExit;
    StoreConfiguration config = configuration;
    config.path = key;
    auto store = std::make_shared<Store>(Passkey{}, std::move(config));
    store->openFile();
    stores[key] = store;
    return store;
}

Store::Store(Passkey, StoreConfiguration configuration)
    : m_config(std::move(configuration)), m_serial(nextSerial()), m_notifier(std::make_unique<QObject>())
{
    // A store still open when the application quits is closed then, so that
    // its file ends cleanly and the next start need not check all of it.
    if (auto* application = QCoreApplication::instance())
        QObject::connect(application, &QCoreApplication::aboutToQuit, m_notifier.get(), [this] { close(); });
}

Store::~Store()
{
    close();
}

void Store::close()
{
    if (!m_db)
        return;
    m_attachment.reset();
    if (m_write) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        m_write.reset();
    }
    // A check still running is let answer: ended here, it would start from
    // the beginning at the next open while the log kept growing beside a
    // file that is never found sound (a program opened and closed quickly,
    // again and again). Its answer lets the log be moved into the file now.
    if (m_check)
        m_check->wait();
    takeIntegrityAnswer();
    m_afterCheck.clear();
    m_mover.reset(); // waits for a log being moved
    const bool sound = fileKnownSound();
    if (sound)
        checkpoint();
    else if (QFileInfo(m_config.path + "-wal").size() > 0)
        sqlite3_db_config(m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    finalizeStatements();
    sqlite3_close_v2(m_db);
    m_db = nullptr;
    if (sound && !m_config.readOnly)
        CloseMark::write(m_config.path);
    rememberDamage(); // the log as the close left it
    for (auto& weak : m_observers) {
        if (auto o = weak.lock())
            o->active = false;
    }
    m_observers.clear();
    auto& stores = openStores();
    if (auto it = stores.find(m_config.path); it != stores.end()) {
        auto current = it->second.lock();
        if (!current || current.get() == this)
            stores.erase(it);
    }
}

void Store::openFile()
{
    // SQLite counts every allocation under a process-wide lock unless told not
    // to, before its first use; the counts are never read here.
    static const int configured = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    (void)configured;
    QDir().mkpath(QFileInfo(m_config.path).absolutePath());
    // A file its check found damaged is refused at once, as the check said,
    // until it changes; then it is judged afresh.
    if (const auto refusal = DamageMark::refusal(m_config.path))
        throw StoreError(StoreError::Kind::Open, *refusal);
    if (!m_config.readOnly)
        DamageMark::remove(m_config.path);
    // What the file is, decided before a connection that may write opens it.
    checkExistingFile(m_config.path);
    inspectExistingFile(m_config);
    if (!m_config.readOnly)
        requireWritablePlace(m_config.path);
    const FilesBeside before = FilesBeside::of(m_config.path);
    m_logBefore = before.log;
    // Only a file the program did not close cleanly, or that changed since, is checked whole.
    const bool inDoubt = QFileInfo(m_config.path).size() > 0 && !CloseMark::matches(m_config.path);

    // The connection is used from the thread that opened it only (the sync
    // session's network answers arrive on that thread's event loop), so
    // SQLite's own locking is skipped.
    const int flags = (m_config.readOnly ? SQLITE_OPEN_READONLY : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE))
        | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(m_config.path.toUtf8().constData(), &m_db, flags, nullptr) != SQLITE_OK) {
        const QString message = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString("out of memory");
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        before.removeEmptyNewOnes();
        throw StoreError(StoreError::Kind::Open,
                         QString("Unable to open the store file at '%1': %2").arg(m_config.path, message));
    }
    sqlite3_extended_result_codes(m_db, 1);
    sqlite3_busy_timeout(m_db, kBusyWaitMs);

    try {
        std::int64_t fileVersion = 0;
        {
            sqlite3_stmt* stmt = statement("PRAGMA user_version");
            StatementUse use{stmt};
            if (sqlite3_step(stmt) != SQLITE_ROW)
                throwSqlite(StoreError::Kind::Open, "Unable to read the store file at '" + m_config.path + "'");
            fileVersion = sqlite3_column_int64(stmt, 0);
        }
        if (fileVersion < 0 || std::uint64_t(fileVersion) > m_config.schemaVersion)
            throw StoreError(StoreError::Kind::SchemaMismatch,
                             QString("Provided schema version %1 is less than last set version %2.")
                                 .arg(m_config.schemaVersion).arg(fileVersion));
        if (!m_config.readOnly) {
            requireWritableFile();
            requireWriteLock();
        }
        if (inDoubt)
            startIntegrityCheck();
        // A file in the rollback journal is written in place (its journal mode
        // first, in its header): only once the check found it sound. In the
        // write-ahead log, writes wait for nothing.
        const bool writeAhead = writesAheadLog();
        if (!m_config.readOnly && !writeAhead)
            requireCheckedSound();
        prepareSchema(fileVersion);
        if (!m_config.readOnly) {
            if (!writeAhead)
                switchToWriteAheadLog();
            exec("PRAGMA synchronous=NORMAL");
        }
        // Large enough that a large write never spills pages to be read back;
        // memory is taken only as pages are used.
        exec(QString("PRAGMA cache_size = -%1").arg(kCacheKiB));
        readCheckpointThreshold();
        if (!m_config.readOnly)
            ensureIndexes();
        sqlite3_wal_hook(m_db, &Store::walCommitted, this);
    } catch (...) {
        m_check.reset(); // ended at once
        finalizeStatements();
        before.keepLogOnClose(m_db);
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        before.removeEmptyNewOnes();
        rememberDamage();
        throw;
    }
    // A mark that does not name the file as it is now is of no use; one that
    // does stays, until the log is next moved into the file (which marks it
    // again): a run ended without closing leaves the file as marked, its
    // commits in the log.
    if (!m_config.readOnly && inDoubt)
        CloseMark::remove(m_config.path);
}


// Creates missing tables, columns and indexes, and records the schema version.
// A file of a lower version is brought up to date here; nothing else converts it.
void Store::prepareSchema(std::int64_t fileVersion)
{
    std::vector<QString> ddl;
    for (const ObjectSchema* schema : m_config.schema) {
        std::set<QString> existing;
        {
            sqlite3_stmt* stmt = statement("SELECT name FROM pragma_table_info(?)");
            StatementUse use{stmt};
            const QByteArray name = schema->className().toUtf8();
            sqlite3_bind_text(stmt, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
            while (sqlite3_step(stmt) == SQLITE_ROW)
                existing.insert(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))));
        }
        const QString table = quoted(schema->className());
        if (existing.empty()) {
            QStringList columns{"\"_row\" INTEGER PRIMARY KEY AUTOINCREMENT", "\"_rev\" INTEGER NOT NULL DEFAULT 0"};
            for (const auto& p : schema->properties())
                columns << columnDefinition(p);
            ddl.push_back("CREATE TABLE " + table + " (" + columns.join(", ") + ")");
        } else {
            if (!existing.count("_row"))
                throw StoreError(StoreError::Kind::Open,
                                 QString("The table %1 of '%2' was not written by this store").arg(table, m_config.path));
            if (!existing.count("_rev"))
                ddl.push_back("ALTER TABLE " + table + " ADD COLUMN \"_rev\" INTEGER NOT NULL DEFAULT 0");
            for (const auto& p : schema->properties()) {
                if (!existing.count(p.column))
                    ddl.push_back("ALTER TABLE " + table + " ADD COLUMN " + columnDefinition(p));
            }
        }
    }

    // Only touch the file when something is missing.
    if (ddl.empty() && std::uint64_t(fileVersion) == m_config.schemaVersion)
        return;
    if (m_config.readOnly)
        throw StoreError(StoreError::Kind::SchemaMismatch,
                         QString("The read-only store at '%1' needs a schema update").arg(m_config.path));

    ddl.push_back(QString("PRAGMA user_version = %1").arg(m_config.schemaVersion));
    changeSchema(ddl);
}

// Creates the indexes the schema declares and the file lacks: the primary
// keys', the lookups' and the lists'. Runs once the file is accepted and its
// tables are current; an existing file gains new indexes here and nothing else.
void Store::ensureIndexes()
{
    struct Index
    {
        QString name;
        QString kind;    // "UNIQUE INDEX" or "INDEX"
        QString columns; // "ON table (columns)"
    };
    std::vector<Index> wanted;
    for (const ObjectSchema* schema : m_config.schema) {
        const QString table = quoted(schema->className());
        if (const Property* pk = schema->primaryKey())
            wanted.push_back({schema->className() + "__primary_key", "UNIQUE INDEX",
                              "ON " + table + " (" + primaryKeyExpression(*pk) + ")"});
        for (const auto& p : schema->properties()) {
            if (p.lookupIndex && !p.primaryKey)
                wanted.push_back({schema->className() + "__" + p.column, "INDEX", "ON " + table + " (" + quoted(p.column) + ")"});
        }
        for (const auto& index : schema->indexes()) {
            QStringList columns;
            for (const auto& [field, ascending] : index.fields)
                columns << quoted(schema->property(field)->column) + (ascending ? " ASC" : " DESC");
            wanted.push_back({schema->className() + "__" + index.name, "INDEX", "ON " + table + " (" + columns.join(", ") + ")"});
        }
    }
    std::set<QString> existing;
    {
        sqlite3_stmt* stmt = statement("SELECT name FROM sqlite_master WHERE type = 'index'");
        StatementUse use{stmt};
        while (sqlite3_step(stmt) == SQLITE_ROW)
            existing.insert(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))));
    }
    std::vector<QString> creates;
    for (const Index& index : wanted) {
        if (!existing.count(index.name))
            creates.push_back("CREATE " + index.kind + " " + quoted(index.name) + " " + index.columns);
    }
    changeSchema(creates);
}

void Store::changeSchema(const std::vector<QString>& statements)
{
    if (statements.empty())
        return;
    requireSoundFile();
    exec("BEGIN IMMEDIATE");
    try {
        for (const auto& sql : statements)
            exec(sql);
        exec("COMMIT");
    } catch (...) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

const ObjectSchema* Store::schemaFor(const QString& className) const
{
    for (const auto* s : m_config.schema) {
        if (s->className() == className)
            return s;
    }
    return nullptr;
}

} // namespace store
