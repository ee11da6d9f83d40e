#include "store/Store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>
#include <QTimer>

#include <sqlite3.h>

#include <atomic>

namespace store {

namespace {

// The page cache: a large write keeps every page it touches in memory.
constexpr int kCacheKiB = 64 * 1024;
// A commit that leaves this much in the write-ahead log moves it into the file
// and truncates the log (SQLite's own checkpoint only reuses it).
constexpr int kCheckpointBytes = 1024 * 1024;

std::map<QString, std::weak_ptr<Store>>& openStores()
{
    static std::map<QString, std::weak_ptr<Store>> stores;
    return stores;
}

std::uint64_t nextSerial()
{
    static std::atomic<std::uint64_t> serial{0};
    return ++serial;
}

QString quoted(const QString& identifier)
{
    QString escaped = identifier;
    escaped.replace('"', "\"\"");
    return "\"" + escaped + "\"";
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

QString primaryKeyExpression(const Property& pk)
{
    // An absent key is a key of its own: at most one record may lack it.
    return "ifnull(" + quoted(pk.column) + ", '')";
}

QByteArray intListText(const IntList& list)
{
    QJsonArray array;
    for (auto v : list)
        array.append(qint64(v));
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

IntList intListFrom(const QByteArray& text)
{
    IntList out;
    const auto doc = QJsonDocument::fromJson(text);
    for (const auto& v : doc.array())
        out.append(v.toInteger());
    return out;
}

// Texts are copied by SQLite unless `keep` holds them until the statement has run.
void bindValue(sqlite3_stmt* stmt, int index, const BoundValue& bound, BoundTexts* keep = nullptr)
{
    const Value& v = bound.value;
    if (v.isNull()) {
        sqlite3_bind_null(stmt, index);
        return;
    }
    auto bindUtf8 = [&](std::string_view text) {
        // An empty view may have no data, which SQLite would take for null.
        if (!keep) {
            sqlite3_bind_text(stmt, index, text.empty() ? "" : text.data(), int(text.size()), SQLITE_TRANSIENT);
            return;
        }
        const std::string_view kept = keep->add(text);
        sqlite3_bind_text(stmt, index, kept.empty() ? "" : kept.data(), int(kept.size()), SQLITE_STATIC);
    };
    switch (bound.type) {
    case FieldType::String:
        if (!v.holds<QString>()) {
            bindUtf8({});
        } else if (keep) {
            const std::string_view kept = keep->add(QStringView(v.get<QString>()));
            sqlite3_bind_text(stmt, index, kept.empty() ? "" : kept.data(), int(kept.size()), SQLITE_STATIC);
        } else {
            const QByteArray utf8 = v.get<QString>().toUtf8();
            bindUtf8({utf8.constData(), size_t(utf8.size())});
        }
        break;
    case FieldType::Int:
        sqlite3_bind_int64(stmt, index, v.holds<std::int64_t>() ? v.get<std::int64_t>() : 0);
        break;
    case FieldType::Bool:
        sqlite3_bind_int(stmt, index, v.holds<bool>() && v.get<bool>() ? 1 : 0);
        break;
    case FieldType::Double:
        sqlite3_bind_double(stmt, index, v.holds<double>() ? v.get<double>()
                                                           : double(v.holds<std::int64_t>() ? v.get<std::int64_t>() : 0));
        break;
    case FieldType::Date:
        sqlite3_bind_int64(stmt, index, v.holds<QDateTime>() && v.get<QDateTime>().isValid()
                                            ? v.get<QDateTime>().toMSecsSinceEpoch() : 0);
        break;
    case FieldType::ObjectId:
        if (v.holds<ObjectId>()) {
            const auto digits = v.get<ObjectId>().hexDigits();
            bindUtf8({digits.data(), digits.size()});
        } else {
            bindUtf8({});
        }
        break;
    case FieldType::IntList: {
        const QByteArray text = intListText(v.holds<IntList>() ? v.get<IntList>() : IntList{});
        bindUtf8({text.constData(), size_t(text.size())});
        break;
    }
    }
}

// A field's value; an absent value of a field that cannot be absent is stored
// as the field type's empty value.
void bindField(sqlite3_stmt* stmt, int index, const Value& value, const Property& p, BoundTexts* keep = nullptr)
{
    if (!value.isNull() || p.optional) {
        bindValue(stmt, index, {value, p.type}, keep);
        return;
    }
    switch (p.type) {
    case FieldType::String: sqlite3_bind_text(stmt, index, "", 0, SQLITE_STATIC); break;
    case FieldType::IntList: sqlite3_bind_text(stmt, index, "[]", 2, SQLITE_STATIC); break;
    case FieldType::ObjectId: bindValue(stmt, index, {ObjectId(), p.type}); break;
    case FieldType::Double: sqlite3_bind_double(stmt, index, 0.0); break;
    default: sqlite3_bind_int64(stmt, index, 0);
    }
}

// A text column gives a null pointer exactly when it holds no value, so text
// fields need no separate type check; other fields check only when they may be
// absent, since the table keeps the rest non-null.
Value readValue(sqlite3_stmt* stmt, int column, const Property& p)
{
    const FieldType type = p.type;
    const bool textual = type == FieldType::String || type == FieldType::ObjectId || type == FieldType::IntList;
    if (textual) {
        const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
        if (!data)
            return Value();
        // Valid until the next step; copied once, into the value.
        const std::string_view text(data, size_t(sqlite3_column_bytes(stmt, column)));
        switch (type) {
        case FieldType::String: return QString::fromUtf8(text.data(), qsizetype(text.size()));
        case FieldType::ObjectId: {
            auto oid = ObjectId::fromHexDigits(text);
            return oid ? Value(*oid) : Value();
        }
        default: return intListFrom(QByteArray::fromRawData(text.data(), qsizetype(text.size())));
        }
    }
    if (p.optional && sqlite3_column_type(stmt, column) == SQLITE_NULL)
        return Value();
    switch (type) {
    case FieldType::Int: return std::int64_t(sqlite3_column_int64(stmt, column));
    case FieldType::Bool: return sqlite3_column_int64(stmt, column) != 0;
    case FieldType::Double: return sqlite3_column_double(stmt, column);
    case FieldType::Date: return QDateTime::fromMSecsSinceEpoch(sqlite3_column_int64(stmt, column), Qt::UTC);
    default: return Value();
    }
}

// Resets a cached statement when leaving scope, so it never holds a read open.
struct StatementUse
{
    sqlite3_stmt* stmt;
    ~StatementUse()
    {
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
    }
};

std::uint32_t bigEndian32(const QByteArray& b, int at)
{
    return (std::uint32_t(std::uint8_t(b[at])) << 24) | (std::uint32_t(std::uint8_t(b[at + 1])) << 16)
        | (std::uint32_t(std::uint8_t(b[at + 2])) << 8) | std::uint32_t(std::uint8_t(b[at + 3]));
}

// Checks the header of an existing file without writing anything, so that a
// file that is not a store, or a truncated one, is refused before SQLite opens it.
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

// Reads every page of the file on a connection of its own (any thread) and
// answers what is wrong with it, or nothing when it is sound.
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

} // namespace

struct Store::Observer
{
    Query query;
    std::function<void(const ObservedChange&)> handler;
    std::vector<RowVersion> last;
    bool initialDelivered = false;
    bool active = true;
};

void ObserverToken::invalidate()
{
    if (m_observer)
        m_observer->active = false;
    m_observer.reset();
}

namespace {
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
    if (m_inWrite) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        m_inWrite = false;
    }
    takeIntegrityAnswer();
    if (m_damage)
        keepExistingLog(m_db, m_config.path);
    else
        checkpoint();
    finalizeStatements();
    sqlite3_close_v2(m_db);
    m_db = nullptr;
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
    checkExistingFile(m_config.path);

    // The connection is used from the thread that opened it only (the sync
    // session's network answers arrive on that thread's event loop), so
    // SQLite's own locking is skipped.
    const int flags = (m_config.readOnly ? SQLITE_OPEN_READONLY : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE))
        | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(m_config.path.toUtf8().constData(), &m_db, flags, nullptr) != SQLITE_OK) {
        const QString message = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString("out of memory");
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        throw StoreError(StoreError::Kind::Open,
                         QString("Unable to open the store file at '%1': %2").arg(m_config.path, message));
    }
    sqlite3_extended_result_codes(m_db, 1);
    sqlite3_busy_timeout(m_db, 5000);

    try {
        // Read before anything is written: a file from a newer program stays as it is.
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
        {
            // Reading the schema catalogue finds most damage before any write.
            sqlite3_stmt* stmt = statement("SELECT count(*) FROM sqlite_master");
            StatementUse use{stmt};
            if (sqlite3_step(stmt) != SQLITE_ROW)
                throwSqlite(StoreError::Kind::Open, "The store file at '" + m_config.path + "' is damaged");
        }
        requireOwnTables();
        startIntegrityCheck();
        if (!m_config.readOnly)
            requireWritableFile();
        // The journal mode is written into the file's header: only a file that
        // passed every check is changed.
        prepareSchema(fileVersion);
        if (!m_config.readOnly) {
            if (!writesAheadLog())
                requireSoundFile(); // the journal mode is kept in the file's header
            exec("PRAGMA journal_mode=WAL");
            exec("PRAGMA synchronous=NORMAL");
        }
        // Large enough that a large write never spills pages to be read back;
        // memory is taken only as pages are used.
        exec(QString("PRAGMA cache_size = -%1").arg(kCacheKiB));
        {
            sqlite3_stmt* stmt = statement("PRAGMA page_size");
            StatementUse use{stmt};
            if (sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_int(stmt, 0) > 0)
                m_checkpointPages = std::max(1, kCheckpointBytes / sqlite3_column_int(stmt, 0));
        }
        if (!m_config.readOnly)
            ensureIndexes();
        sqlite3_wal_hook(m_db, &Store::walCommitted, this);
    } catch (...) {
        if (m_integrity.valid())
            m_integrity.wait();
        finalizeStatements();
        keepExistingLog(m_db, m_config.path);
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        throw;
    }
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

    requireSoundFile();
    exec("BEGIN IMMEDIATE");
    try {
        for (const auto& sql : ddl)
            exec(sql);
        exec(QString("PRAGMA user_version = %1").arg(m_config.schemaVersion));
        exec("COMMIT");
    } catch (...) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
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
    std::erase_if(wanted, [&](const Index& index) { return existing.count(index.name) > 0; });
    if (wanted.empty())
        return;
    requireSoundFile();
    exec("BEGIN IMMEDIATE");
    try {
        for (const Index& index : wanted)
            exec("CREATE " + index.kind + " " + quoted(index.name) + " " + index.columns);
        exec("COMMIT");
    } catch (...) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

struct Store::ReadingStatement
{
    Store* store;
    sqlite3_stmt* stmt;
    bool cached;

    ReadingStatement(Store* s, sqlite3_stmt* st, bool c) : store(s), stmt(st), cached(c) {}
    ReadingStatement(const ReadingStatement&) = delete;
    ReadingStatement& operator=(const ReadingStatement&) = delete;
    ~ReadingStatement()
    {
        if (!cached) {
            sqlite3_finalize(stmt);
            return;
        }
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
        store->m_readingInUse.erase(stmt);
    }
    sqlite3_stmt* get() const { return stmt; }
};

Store::ReadingStatement Store::readingStatement(const QString& sql)
{
    auto prepare = [&] {
        sqlite3_stmt* stmt = nullptr;
        const QByteArray utf8 = sql.toUtf8();
        if (sqlite3_prepare_v2(m_db, utf8.constData(), int(utf8.size()), &stmt, nullptr) != SQLITE_OK)
            throwSqlite(StoreError::Kind::Write, "Unable to prepare a statement");
        return stmt;
    };
    auto it = m_readingStatements.find(sql);
    if (it == m_readingStatements.end())
        it = m_readingStatements.emplace(sql, prepare()).first;
    else if (m_readingInUse.count(it->second))
        return ReadingStatement(this, prepare(), false);
    m_readingInUse.insert(it->second);
    return ReadingStatement(this, it->second, true);
}

void Store::finalizeStatements()
{
    for (auto& [sql, stmt] : m_statements)
        sqlite3_finalize(stmt);
    m_statements.clear();
    for (auto& [sql, stmt] : m_readingStatements)
        sqlite3_finalize(stmt);
    m_readingStatements.clear();
    m_tableStatements.clear();
}

int Store::walCommitted(void* self, sqlite3* db, const char* name, int pages)
{
    auto* store = static_cast<Store*>(self);
    store->m_walPages = pages;
    // Commits outside write transactions (the sync bookkeeping) get SQLite's
    // usual passive checkpoint, which this hook replaces.
    if (!store->m_committing && pages >= store->m_checkpointPages)
        sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    return SQLITE_OK;
}

bool Store::statementInProgress() const
{
    for (sqlite3_stmt* s = sqlite3_next_stmt(m_db, nullptr); s; s = sqlite3_next_stmt(m_db, s)) {
        if (sqlite3_stmt_busy(s))
            return true;
    }
    return false;
}

void Store::checkpoint()
{
    if (!m_db || m_config.readOnly)
        return;
    // A truncating checkpoint waits for readers; one of our own would wait for ever.
    if (statementInProgress())
        return;
    if (sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) == SQLITE_OK)
        m_walPages = 0;
}

sqlite3_stmt* Store::statement(const QString& sql)
{
    requireOpen();
    if (auto it = m_statements.find(sql); it != m_statements.end())
        return it->second;
    sqlite3_stmt* stmt = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    if (sqlite3_prepare_v2(m_db, utf8.constData(), int(utf8.size()), &stmt, nullptr) != SQLITE_OK)
        throwSqlite(StoreError::Kind::Write, "Unable to prepare a statement");
    m_statements.emplace(sql, stmt);
    return stmt;
}

void Store::exec(const QString& sql)
{
    requireOpen();
    char* error = nullptr;
    if (sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
        const QString message = QString::fromUtf8(error ? error : sqlite3_errmsg(m_db));
        sqlite3_free(error);
        throw StoreError(StoreError::Kind::Write, message);
    }
}

void Store::throwSqlite(StoreError::Kind kind, const QString& context)
{
    throw StoreError(kind, context + ": " + QString::fromUtf8(sqlite3_errmsg(m_db)));
}

void Store::requireOpen() const
{
    if (!m_db)
        throw StoreError(StoreError::Kind::Usage, QString("The store at '%1' is closed").arg(m_config.path));
}

void Store::requireWrite(const char* what) const
{
    requireOpen();
    if (!m_inWrite)
        throw StoreError(StoreError::Kind::Usage,
                         QString("Cannot %1 outside of a write transaction").arg(QString::fromLatin1(what)));
}

const ObjectSchema* Store::schemaFor(const QString& className) const
{
    for (const auto* s : m_config.schema) {
        if (s->className() == className)
            return s;
    }
    return nullptr;
}

void Store::write(const std::function<void()>& body)
{
    beginWrite();
    try {
        body();
    } catch (const StoreError&) {
        cancelWrite();
        throw;
    } catch (const std::exception& e) {
        cancelWrite();
        throw StoreError(StoreError::Kind::Write, QString::fromUtf8(e.what()));
    } catch (...) {
        cancelWrite();
        throw;
    }
    commitWrite();
}

void Store::beginWrite()
{
    requireOpen();
    if (m_inWrite)
        throw StoreError(StoreError::Kind::Usage, "The store is already in a write transaction");
    if (m_config.readOnly)
        throw StoreError(StoreError::Kind::Usage, "Cannot write to a read-only store");
    requireSoundFile();
    if (sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        throwSqlite(StoreError::Kind::Write, "Unable to begin a write transaction");
    m_inWrite = true;
    m_pending = CommitInfo{};
}

void Store::commitWrite()
{
    requireWrite("commit");
    const bool touched = !m_pending.upsertedRows.empty() || !m_pending.deletedKeys.empty();
    if (touched && m_beforeCommit && !m_fromRemote) {
        try {
            m_beforeCommit(m_pending);
        } catch (...) {
            cancelWrite();
            throw;
        }
    }
    m_committing = true;
    const int committed = sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
    m_committing = false;
    if (committed != SQLITE_OK) {
        const QString message = QString::fromUtf8(sqlite3_errmsg(m_db));
        cancelWrite();
        throw StoreError(StoreError::Kind::Write, "Unable to commit the write transaction: " + message);
    }
    m_inWrite = false;
    if (m_walPages >= m_checkpointPages && !m_holdCheckpoint)
        checkpoint();
    CommitInfo info = std::move(m_pending);
    m_pending = CommitInfo{};
    for (const auto& [cls, rows] : info.upsertedRows)
        markChanged(cls);
    for (const auto& [cls, keys] : info.deletedKeys)
        markChanged(cls);
    if (!m_changedSinceDelivery.empty())
        scheduleDelivery();
    if (touched && m_afterCommit && !m_fromRemote)
        m_afterCommit();
}

void Store::setSyncHooks(std::function<void(const CommitInfo&)> beforeCommit, std::function<void()> afterCommit)
{
    m_beforeCommit = std::move(beforeCommit);
    m_afterCommit = std::move(afterCommit);
}

void Store::writeFromRemote(const std::function<void()>& body, bool moreFollow)
{
    m_fromRemote = true;
    m_holdCheckpoint = moreFollow;
    try {
        write(body);
    } catch (...) {
        m_fromRemote = m_holdCheckpoint = false;
        throw;
    }
    m_fromRemote = m_holdCheckpoint = false;
}

namespace {
void bindVariant(sqlite3_stmt* stmt, int index, const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        sqlite3_bind_null(stmt, index);
        break;
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Bool:
        sqlite3_bind_int64(stmt, index, v.toLongLong());
        break;
    case QMetaType::Double:
        sqlite3_bind_double(stmt, index, v.toDouble());
        break;
    default: {
        const QByteArray text = v.toString().toUtf8();
        sqlite3_bind_text(stmt, index, text.constData(), int(text.size()), SQLITE_TRANSIENT);
    }
    }
}
} // namespace

void Store::executeRaw(const QString& sql, const QVariantList& arguments)
{
    if (!m_inWrite)
        requireSoundFile();
    sqlite3_stmt* stmt = statement(sql);
    StatementUse use{stmt};
    for (int i = 0; i < arguments.size(); ++i)
        bindVariant(stmt, i + 1, arguments[i]);
    const int rc = sqlite3_step(stmt);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW)
        throwSqlite(StoreError::Kind::Write, "Unable to update the store's bookkeeping");
}

QList<QVariantList> Store::selectRaw(const QString& sql, const QVariantList& arguments)
{
    sqlite3_stmt* stmt = statement(sql);
    StatementUse use{stmt};
    for (int i = 0; i < arguments.size(); ++i)
        bindVariant(stmt, i + 1, arguments[i]);
    QList<QVariantList> rows;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        QVariantList row;
        for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
            switch (sqlite3_column_type(stmt, c)) {
            case SQLITE_NULL: row << QVariant(); break;
            case SQLITE_INTEGER: row << QVariant(qint64(sqlite3_column_int64(stmt, c))); break;
            case SQLITE_FLOAT: row << QVariant(sqlite3_column_double(stmt, c)); break;
            default:
                row << QVariant(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, c)),
                                                  sqlite3_column_bytes(stmt, c)));
            }
        }
        rows << row;
    }
    if (rc != SQLITE_DONE)
        throwSqlite(StoreError::Kind::Write, "Unable to read the store's bookkeeping");
    return rows;
}

void Store::removeByPrimaryKey(const ObjectSchema& schema, const Value& key)
{
    const Property* pk = schema.primaryKey();
    if (!pk)
        throw StoreError(StoreError::Kind::Usage, schema.className() + " has no primary key");
    removeWhere(Query{&schema, primaryKeyExpression(*pk) + " = ifnull(?, '')", {{key, pk->type}}, {}});
}

void Store::dropReadingIndexes()
{
    requireOpen();
    if (m_inWrite)
        throw StoreError(StoreError::Kind::Usage, "Indexes cannot be dropped inside a write transaction");
    std::vector<QString> names;
    for (const ObjectSchema* schema : m_config.schema) {
        // Automatic indexes (no SQL) belong to constraints and stay.
        sqlite3_stmt* stmt = statement("SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = ? AND sql IS NOT NULL");
        StatementUse use{stmt};
        const QByteArray table = schema->className().toUtf8();
        sqlite3_bind_text(stmt, 1, table.constData(), int(table.size()), SQLITE_TRANSIENT);
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            const QString name = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
            // The primary key's index finds the record that a change replaces.
            if (name != schema->className() + "__primary_key")
                names.push_back(name);
        }
    }
    if (names.empty())
        return;
    requireSoundFile();
    exec("BEGIN IMMEDIATE");
    try {
        for (const QString& name : names)
            exec("DROP INDEX " + quoted(name));
        exec("COMMIT");
    } catch (...) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

void Store::restoreIndexes()
{
    requireOpen();
    if (m_inWrite)
        throw StoreError(StoreError::Kind::Usage, "Indexes cannot be built inside a write transaction");
    ensureIndexes();
    checkpoint();
}

void Store::cancelWrite()
{
    if (!m_db || !m_inWrite)
        return;
    sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    m_inWrite = false;
    m_pending = CommitInfo{};
    ++m_version; // what was read inside the transaction is gone
}

QString Store::selectSql(const Query& query, const QString& columns) const
{
    QString sql = "SELECT " + columns + " FROM " + quoted(query.schema->className());
    if (!query.where.isEmpty())
        sql += " WHERE " + query.where;
    QStringList order;
    for (const auto& [column, ascending] : query.sort)
        order << quoted(column) + (ascending ? " ASC" : " DESC");
    order << "\"_row\" ASC";
    return sql + " ORDER BY " + order.join(", ");
}

void Store::bindAll(sqlite3_stmt* stmt, const std::vector<BoundValue>& values, int first)
{
    for (size_t i = 0; i < values.size(); ++i)
        bindValue(stmt, first + int(i), values[i]);
}

std::vector<std::int64_t> Store::selectRows(const Query& query)
{
    sqlite3_stmt* stmt = statement(selectSql(query, "\"_row\""));
    StatementUse use{stmt};
    bindAll(stmt, query.bindings);
    std::vector<std::int64_t> rows;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
        rows.push_back(sqlite3_column_int64(stmt, 0));
    if (rc != SQLITE_DONE)
        throwSqlite(StoreError::Kind::Write, "Unable to read " + query.schema->className());
    return rows;
}

std::vector<RowVersion> Store::selectRowVersions(const Query& query)
{
    sqlite3_stmt* stmt = statement(selectSql(query, "\"_row\", \"_rev\""));
    StatementUse use{stmt};
    bindAll(stmt, query.bindings);
    std::vector<RowVersion> rows;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
        rows.push_back({sqlite3_column_int64(stmt, 0), sqlite3_column_int64(stmt, 1)});
    if (rc != SQLITE_DONE)
        throwSqlite(StoreError::Kind::Write, "Unable to read " + query.schema->className());
    return rows;
}

std::int64_t Store::count(const Query& query)
{
    QString sql = "SELECT count(*) FROM " + quoted(query.schema->className());
    if (!query.where.isEmpty())
        sql += " WHERE " + query.where;
    sqlite3_stmt* stmt = statement(sql);
    StatementUse use{stmt};
    bindAll(stmt, query.bindings);
    if (sqlite3_step(stmt) != SQLITE_ROW)
        throwSqlite(StoreError::Kind::Write, "Unable to count " + query.schema->className());
    return sqlite3_column_int64(stmt, 0);
}

// A read transaction for the life of the object; it only reads, so ending it
// can never lose a change.
class Store::ReadSnapshot
{
public:
    explicit ReadSnapshot(Store& store)
        : m_db(store.m_db), m_commit(store.statement("COMMIT"))
    {
        step(store.statement("BEGIN"));
    }
    ~ReadSnapshot()
    {
        // Never leave the transaction open: later writes could not begin.
        if (step(m_commit) != SQLITE_DONE)
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    ReadSnapshot(const ReadSnapshot&) = delete;
    ReadSnapshot& operator=(const ReadSnapshot&) = delete;

private:
    static int step(sqlite3_stmt* stmt)
    {
        const int rc = sqlite3_step(stmt);
        sqlite3_reset(stmt);
        return rc;
    }
    sqlite3* m_db;
    sqlite3_stmt* m_commit;
};

std::vector<AggregateTotals> Store::aggregate(const AggregateQuery& query)
{
    requireOpen();
    const QString table = quoted(query.selection.schema->className());
    QString sql = "SELECT count(*), "
        + (query.sumColumn.isEmpty() ? QString("0") : "ifnull(sum(" + quoted(query.sumColumn) + "), 0)") + " FROM " + table;
    QStringList conditions;
    if (!query.selection.where.isEmpty())
        conditions << "(" + query.selection.where + ")";
    const bool ranged = !query.rangeColumn.isEmpty();
    if (ranged)
        conditions << quoted(query.rangeColumn) + " >= ?" << quoted(query.rangeColumn) + " < ?";
    if (!conditions.isEmpty())
        sql += " WHERE " + conditions.join(" AND ");
    const size_t ranges = ranged ? (query.bounds.size() > 1 ? query.bounds.size() - 1 : 0) : 1;
    // Many ranges read one snapshot, and the file's read lock is taken once
    // rather than once per range.
    std::optional<ReadSnapshot> snapshot;
    if (ranges > 1 && sqlite3_get_autocommit(m_db) && !statementInProgress())
        snapshot.emplace(*this);
    sqlite3_stmt* stmt = statement(sql);
    StatementUse use{stmt};
    bindAll(stmt, query.selection.bindings);
    const int first = int(query.selection.bindings.size()) + 1;
    std::vector<AggregateTotals> out;
    out.reserve(ranges);
    for (size_t i = 0; i < ranges; ++i) {
        if (ranged) {
            sqlite3_reset(stmt);
            bindValue(stmt, first, query.bounds[i]);
            bindValue(stmt, first + 1, query.bounds[i + 1]);
        }
        if (sqlite3_step(stmt) != SQLITE_ROW)
            throwSqlite(StoreError::Kind::Write, "Unable to count " + query.selection.schema->className());
        out.push_back({sqlite3_column_int64(stmt, 0), sqlite3_column_int64(stmt, 1)});
    }
    return out;
}

Store::TableStatements& Store::statementsFor(const ObjectSchema& schema)
{
    TableStatements& t = m_tableStatements[&schema];
    if (t.insert)
        return t;
    const QString table = quoted(schema.className());
    QStringList columns, marks, assignments, differences;
    for (const auto& p : schema.properties()) {
        columns << quoted(p.column);
        marks << "?";
        assignments << quoted(p.column) + " = ?";
        differences << quoted(p.column) + " IS NOT ?";
    }
    t.insert = statement("INSERT INTO " + table + " (" + columns.join(", ") + ") VALUES (" + marks.join(", ") + ")");
    if (const Property* pk = schema.primaryKey())
        t.findByKey = statement("SELECT \"_row\" FROM " + table + " WHERE " + primaryKeyExpression(*pk) + " = ifnull(?, '')");
    // The revision moves only when a field really changes, so observers hear of real changes only.
    t.update = statement("UPDATE " + table + " SET " + assignments.join(", ") + ", \"_rev\" = \"_rev\" + 1 WHERE \"_row\" = ? AND ("
                         + differences.join(" OR ") + ")");
    t.load = statement("SELECT " + columns.join(", ") + " FROM " + table + " WHERE \"_row\" = ?");
    t.differences = statement("SELECT " + differences.join(", ") + " FROM " + table + " WHERE \"_row\" = ?");
    t.rowAndColumns = "\"_row\", " + columns.join(", ");
    return t;
}

bool Store::loadByPrimaryKey(const ObjectSchema& schema, const Value& key, Object& into)
{
    requireOpen();
    const Property* pk = schema.primaryKey();
    if (!pk)
        throw StoreError(StoreError::Kind::Usage, schema.className() + " has no primary key");
    std::int64_t row = 0;
    {
        sqlite3_stmt* find = statementsFor(schema).findByKey;
        StatementUse use{find};
        bindField(find, 1, key, *pk);
        const int rc = sqlite3_step(find);
        if (rc == SQLITE_DONE)
            return false;
        if (rc != SQLITE_ROW)
            throwSqlite(StoreError::Kind::Write, "Unable to read " + schema.className());
        row = sqlite3_column_int64(find, 0);
    }
    return loadObject(schema, row, into);
}

bool Store::loadObject(const ObjectSchema& schema, std::int64_t row, Object& into)
{
    sqlite3_stmt* stmt = statementsFor(schema).load;
    StatementUse use{stmt};
    sqlite3_bind_int64(stmt, 1, row);
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE)
        return false;
    if (rc != SQLITE_ROW)
        throwSqlite(StoreError::Kind::Write, "Unable to read " + schema.className());
    int i = 0;
    for (const auto& p : schema.properties())
        p.set(into, readValue(stmt, i++, p));
    into.m_rowId = row;
    into.m_storeSerial = m_serial;
    return true;
}

void Store::loadObjects(const Query& query, const std::function<Object&()>& makeRecord,
                        const std::function<void(Object&)>& visit)
{
    requireOpen();
    const ObjectSchema& schema = *query.schema;
    ReadingStatement stmt = readingStatement(selectSql(query, statementsFor(schema).rowAndColumns));
    bindAll(stmt.get(), query.bindings);
    int rc;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
        Object& record = makeRecord();
        int i = 1;
        for (const auto& p : schema.properties())
            p.set(record, readValue(stmt.get(), i++, p));
        record.m_rowId = sqlite3_column_int64(stmt.get(), 0);
        record.m_storeSerial = m_serial;
        visit(record);
    }
    if (rc != SQLITE_DONE)
        throwSqlite(StoreError::Kind::Write, "Unable to read " + schema.className());
}

void Store::addObject(const ObjectSchema& schema, Object& record, UpdatePolicy policy)
{
    std::vector<Value> values;
    values.reserve(schema.properties().size());
    for (const auto& p : schema.properties())
        values.push_back(p.get(record));
    record.m_rowId = addValues(schema, values, policy);
    record.m_storeSerial = m_serial;
}

std::int64_t Store::addValues(const ObjectSchema& schema, const std::vector<Value>& values, UpdatePolicy policy)
{
    requireWrite("add a record");
    const auto& properties = schema.properties();
    if (values.size() != properties.size())
        throw StoreError(StoreError::Kind::Usage,
                         QString("A %1 record has %2 fields, not %3").arg(schema.className()).arg(properties.size()).arg(values.size()));
    const Property* pk = schema.primaryKey();
    TableStatements& t = statementsFor(schema);
    m_boundTexts.clear();
    // One insert; adding or updating turns to the stored record only when the key is taken.
    int rc;
    {
        StatementUse use{t.insert};
        for (size_t i = 0; i < properties.size(); ++i)
            bindField(t.insert, int(i) + 1, values[i], properties[i], &m_boundTexts);
        rc = sqlite3_step(t.insert);
    }
    if (rc == SQLITE_DONE) {
        const std::int64_t row = sqlite3_last_insert_rowid(m_db);
        m_pending.upsertedRows[schema.className()].insert(row);
        ++m_version;
        return row;
    }
    const Value* key = pk ? &values[size_t(pk - properties.data())] : nullptr;
    if (rc != SQLITE_CONSTRAINT_UNIQUE || !key)
        throwSqlite(StoreError::Kind::Write, "Unable to add a record of type '" + schema.className() + "'");
    if (policy != UpdatePolicy::Modified)
        throw StoreError(StoreError::Kind::Constraint,
                         QString("Attempting to create an object of type '%1' with an existing primary key value '%2'.")
                             .arg(schema.className(), key->isNull() ? QString("null") : key->debugText()));
    std::int64_t row = 0;
    {
        StatementUse use{t.findByKey};
        bindField(t.findByKey, 1, *key, *pk);
        if (sqlite3_step(t.findByKey) != SQLITE_ROW)
            throwSqlite(StoreError::Kind::Write, "Unable to add a record of type '" + schema.className() + "'");
        row = sqlite3_column_int64(t.findByKey, 0);
    }
    if (updateRow(schema, row, values))
        ++m_version;
    return row;
}

namespace {

// Binds a field input as `bindField` binds the Value it stands for; texts are
// bound in place (they outlive the statement's step).
void bindInput(sqlite3_stmt* stmt, int index, const FieldInput& input, const Property& p)
{
    if (std::holds_alternative<std::monostate>(input))
        return bindField(stmt, index, Value(), p);
    switch (p.type) {
    case FieldType::String:
        if (const auto* text = std::get_if<std::string_view>(&input)) {
            // An empty view may have no data, which SQLite would take for null.
            sqlite3_bind_text(stmt, index, text->empty() ? "" : text->data(), int(text->size()), SQLITE_STATIC);
            return;
        }
        break;
    case FieldType::Int:
    case FieldType::Date:
        if (const auto* number = std::get_if<std::int64_t>(&input)) {
            sqlite3_bind_int64(stmt, index, *number);
            return;
        }
        break;
    case FieldType::Bool:
        if (const auto* flag = std::get_if<bool>(&input)) {
            sqlite3_bind_int(stmt, index, *flag ? 1 : 0);
            return;
        }
        break;
    case FieldType::Double:
        if (const auto* real = std::get_if<double>(&input)) {
            sqlite3_bind_double(stmt, index, *real);
            return;
        }
        if (const auto* number = std::get_if<std::int64_t>(&input)) {
            sqlite3_bind_double(stmt, index, double(*number));
            return;
        }
        break;
    case FieldType::ObjectId:
        if (const auto* id = std::get_if<ObjectId>(&input)) {
            const auto hex = id->hexDigits();
            sqlite3_bind_text(stmt, index, hex.data(), int(hex.size()), SQLITE_TRANSIENT);
            return;
        }
        break;
    case FieldType::IntList:
        if (const auto* list = std::get_if<std::span<const std::int64_t>>(&input))
            return bindValue(stmt, index, {IntList(list->begin(), list->end()), p.type});
        break;
    }
    throw StoreError(StoreError::Kind::Usage, QString("The value given for '%1' is not a %2").arg(p.name, fieldTypeName(p.type)));
}

Value valueOf(const FieldInput& input, FieldType type)
{
    struct Visitor
    {
        FieldType type;
        Value operator()(std::monostate) const { return Value(); }
        Value operator()(std::string_view text) const { return QString::fromUtf8(text.data(), qsizetype(text.size())); }
        Value operator()(std::int64_t number) const
        {
            if (type == FieldType::Date)
                return QDateTime::fromMSecsSinceEpoch(number, Qt::UTC);
            if (type == FieldType::Double)
                return double(number);
            return number;
        }
        Value operator()(bool flag) const { return flag; }
        Value operator()(double real) const { return real; }
        Value operator()(const ObjectId& id) const { return id; }
        Value operator()(std::span<const std::int64_t> list) const { return IntList(list.begin(), list.end()); }
    };
    return std::visit(Visitor{type}, input);
}

} // namespace

void Store::putFields(const ObjectSchema& schema, std::span<const FieldInput> fields)
{
    requireWrite("add a record");
    const auto& properties = schema.properties();
    const std::size_t width = properties.size();
    if (width == 0 || fields.size() % width != 0)
        throw StoreError(StoreError::Kind::Usage,
                         QString("%1 values are no whole number of %2 records").arg(fields.size()).arg(schema.className()));
    // Many records go in one statement: SQLite's work per statement (cursors,
    // the row counter) is then shared by all of them.
    constexpr std::size_t kRows = 32;
    const std::size_t records = fields.size() / width;
    std::size_t done = 0;
    if (records >= kRows) {
        QStringList columns, marks;
        for (const auto& p : properties) {
            columns << quoted(p.column);
            marks << "?";
        }
        const QString row = "(" + marks.join(", ") + ")";
        QStringList rows;
        for (std::size_t i = 0; i < kRows; ++i)
            rows << row;
        // A record whose key is taken is left out rather than failing the
        // statement: a statement that may fail halfway would keep a journal of
        // its own of every page it changes.
        sqlite3_stmt* insert = statement("INSERT OR IGNORE INTO " + quoted(schema.className()) + " ("
                                         + columns.join(", ") + ") VALUES " + rows.join(", "));
        auto& added = m_pending.upsertedRows[schema.className()];
        for (; records - done >= kRows; done += kRows) {
            int rc;
            {
                StatementUse use{insert};
                const auto chunk = fields.subspan(done * width, kRows * width);
                for (std::size_t i = 0; i < chunk.size(); ++i)
                    bindInput(insert, int(i) + 1, chunk[i], properties[i % width]);
                rc = sqlite3_step(insert);
            }
            if (rc != SQLITE_DONE)
                throwSqlite(StoreError::Kind::Write, "Unable to add records of type '" + schema.className() + "'");
            ++m_version;
            if (sqlite3_changes(m_db) == int(kRows)) {
                // The rows of one statement are numbered one after another.
                const std::int64_t last = sqlite3_last_insert_rowid(m_db);
                for (std::int64_t r = last - std::int64_t(kRows) + 1; r <= last; ++r)
                    added.insert(added.end(), r);
                continue;
            }
            // Some were stored already: each record once more, by itself, finds
            // its row (the ones just added are left as they are).
            for (std::size_t r = 0; r < kRows; ++r)
                putRecord(schema, fields.subspan((done + r) * width, width));
        }
    }
    for (; done < records; ++done)
        putRecord(schema, fields.subspan(done * width, width));
}

void Store::putRecord(const ObjectSchema& schema, std::span<const FieldInput> fields)
{
    const auto& properties = schema.properties();
    TableStatements& t = statementsFor(schema);
    int rc;
    {
        StatementUse use{t.insert};
        for (size_t i = 0; i < properties.size(); ++i)
            bindInput(t.insert, int(i) + 1, fields[i], properties[i]);
        rc = sqlite3_step(t.insert);
    }
    if (rc == SQLITE_DONE) {
        m_pending.upsertedRows[schema.className()].insert(sqlite3_last_insert_rowid(m_db));
        ++m_version;
        return;
    }
    if (rc != SQLITE_CONSTRAINT_UNIQUE || !schema.primaryKey())
        throwSqlite(StoreError::Kind::Write, "Unable to add a record of type '" + schema.className() + "'");
    // The key is taken: the stored record takes these values (rare, so by way of Values).
    std::vector<Value> values;
    values.reserve(properties.size());
    for (size_t i = 0; i < properties.size(); ++i)
        values.push_back(valueOf(fields[i], properties[i].type));
    m_pending.upsertedRows[schema.className()].insert(addValues(schema, values, UpdatePolicy::Modified));
}

// Writes the fields that differ; false when the row held these values already.
bool Store::updateRow(const ObjectSchema& schema, std::int64_t row, const std::vector<Value>& values)
{
    const auto& properties = schema.properties();
    sqlite3_stmt* stmt = statementsFor(schema).update;
    m_boundTexts.clear();
    const int n = int(properties.size());
    // The sync queue sends only the fields a local change changed.
    std::optional<FieldMask> changed;
    if (m_beforeCommit && !m_fromRemote && properties.size() <= 64)
        changed = changedFields(schema, row, values);
    StatementUse use{stmt};
    for (int i = 0; i < n; ++i) {
        bindField(stmt, i + 1, values[size_t(i)], properties[size_t(i)], &m_boundTexts);
        bindField(stmt, n + 2 + i, values[size_t(i)], properties[size_t(i)], &m_boundTexts);
    }
    sqlite3_bind_int64(stmt, n + 1, row);
    const int rc = sqlite3_step(stmt);
    if (rc != SQLITE_DONE) {
        if ((rc & 0xFF) == SQLITE_CONSTRAINT)
            throw StoreError(StoreError::Kind::Constraint,
                             QString("Changing the %1 record would duplicate an existing primary key value.")
                                 .arg(schema.className()));
        throwSqlite(StoreError::Kind::Write, "Unable to change a record of type '" + schema.className() + "'");
    }
    if (sqlite3_changes(m_db) == 0)
        return false;
    m_pending.upsertedRows[schema.className()].insert(row);
    if (changed)
        m_pending.changedFields[schema.className()][row] |= *changed;
    return true;
}

FieldMask Store::changedFields(const ObjectSchema& schema, std::int64_t row, const std::vector<Value>& values)
{
    const auto& properties = schema.properties();
    sqlite3_stmt* stmt = statementsFor(schema).differences;
    StatementUse use{stmt};
    for (size_t i = 0; i < properties.size(); ++i)
        bindField(stmt, int(i) + 1, values[i], properties[i], &m_boundTexts);
    sqlite3_bind_int64(stmt, int(properties.size()) + 1, row);
    FieldMask mask = 0;
    if (sqlite3_step(stmt) == SQLITE_ROW) {
        for (int i = 0; i < int(properties.size()); ++i) {
            if (sqlite3_column_int(stmt, i) != 0)
                mask |= FieldMask(1) << i;
        }
    }
    return mask;
}

void Store::updateObject(const ObjectSchema& schema, Object& record)
{
    requireWrite("change a record");
    if (!record.isManaged() || record.m_storeSerial != m_serial)
        throw StoreError(StoreError::Kind::Usage,
                         QString("The %1 record is not stored in the store at '%2'").arg(schema.className(), m_config.path));
    std::vector<Value> values;
    values.reserve(schema.properties().size());
    for (const auto& p : schema.properties())
        values.push_back(p.get(record));
    if (updateRow(schema, record.m_rowId, values)) {
        ++m_version;
        return;
    }
    sqlite3_stmt* exists = statementsFor(schema).load;
    StatementUse useExists{exists};
    sqlite3_bind_int64(exists, 1, record.m_rowId);
    if (sqlite3_step(exists) != SQLITE_ROW)
        throw StoreError(StoreError::Kind::Usage,
                         QString("The %1 record has been deleted or invalidated.").arg(schema.className()));
}

void Store::removeObject(const ObjectSchema& schema, Object& record)
{
    requireWrite("delete a record");
    if (!record.isManaged() || record.m_storeSerial != m_serial)
        throw StoreError(StoreError::Kind::Usage,
                         QString("The %1 record is not stored in the store at '%2'").arg(schema.className(), m_config.path));
    Query q{&schema, "\"_row\" = ?", {{record.m_rowId, FieldType::Int}}, {}};
    removeWhere(q);
    record.m_rowId = 0;
    record.m_storeSerial = 0;
}

void Store::removeWhere(const Query& query)
{
    requireWrite("delete records");
    const ObjectSchema& schema = *query.schema;
    const QString table = quoted(schema.className());
    const QString where = query.where.isEmpty() ? QString() : " WHERE " + query.where;
    std::vector<Value> keys;
    {
        const Property* pk = schema.primaryKey();
        sqlite3_stmt* stmt = statement("SELECT " + (pk ? quoted(pk->column) : QString("NULL")) + " FROM " + table + where);
        StatementUse use{stmt};
        bindAll(stmt, query.bindings);
        while (sqlite3_step(stmt) == SQLITE_ROW)
            keys.push_back(pk ? readValue(stmt, 0, *pk) : Value());
    }
    if (keys.empty())
        return;
    sqlite3_stmt* stmt = statement("DELETE FROM " + table + where);
    StatementUse use{stmt};
    bindAll(stmt, query.bindings);
    if (sqlite3_step(stmt) != SQLITE_DONE)
        throwSqlite(StoreError::Kind::Write, "Unable to delete records of type '" + schema.className() + "'");
    auto& deleted = m_pending.deletedKeys[schema.className()];
    deleted.insert(deleted.end(), keys.begin(), keys.end());
    ++m_version;
}

ObserverToken Store::observe(const Query& query, std::function<void(const ObservedChange&)> handler)
{
    requireOpen();
    auto observer = std::make_shared<Observer>();
    observer->query = query;
    observer->handler = std::move(handler);
    m_observers.push_back(observer);
    scheduleDelivery();
    return ObserverToken(observer);
}

void Store::markChanged(const QString& className)
{
    m_changedSinceDelivery.insert(className);
}

void Store::scheduleDelivery()
{
    if (m_deliveryScheduled)
        return;
    m_deliveryScheduled = true;
    QTimer::singleShot(0, m_notifier.get(), [this] { deliver(); });
}

void Store::deliver()
{
    m_deliveryScheduled = false;
    if (!m_db)
        return;
    if (m_inWrite) {
        // Told after the commit that ends this transaction.
        return;
    }
    auto keepAlive = shared_from_this();
    const std::set<QString> changed = std::move(m_changedSinceDelivery);
    m_changedSinceDelivery.clear();

    std::vector<std::shared_ptr<Observer>> observers;
    for (const auto& weak : m_observers) {
        if (auto o = weak.lock(); o && o->active)
            observers.push_back(std::move(o));
    }
    std::erase_if(m_observers, [](const std::weak_ptr<Observer>& w) {
        auto o = w.lock();
        return !o || !o->active;
    });

    for (const auto& o : observers) {
        if (!o->active || !m_db)
            continue;
        const bool initial = !o->initialDelivered;
        if (!initial && !changed.count(o->query.schema->className()))
            continue;
        ObservedChange change;
        try {
            std::vector<RowVersion> now = selectRowVersions(o->query);
            if (initial) {
                change.kind = ObservedChange::Kind::Initial;
            } else {
                change.kind = ObservedChange::Kind::Update;
                change.diff = diffRows(o->last, now);
                if (change.diff.isEmpty()) {
                    o->last = std::move(now);
                    continue;
                }
            }
            o->last = std::move(now);
            o->initialDelivered = true;
        } catch (const StoreError& e) {
            change.kind = ObservedChange::Kind::Error;
            change.error = e;
            o->active = false;
        }
        o->handler(change);
    }
}

} // namespace store
