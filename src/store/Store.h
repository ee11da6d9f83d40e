#pragma once

#include "store/BoundTexts.h"
#include "store/CollectionDiff.h"
#include "store/Object.h"
#include "store/ObjectSchema.h"
#include "store/Predicate.h"
#include "store/ReadStatements.h"
#include "store/StoreError.h"

#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace store {

template <class T>
class Results;
class ObserverToken;
class WholeFileCheck;
class LogMover;

// How a store file is opened.
struct StoreConfiguration
{
    QString path;                               // the store file
    std::uint64_t schemaVersion = 0;            // the version the program writes
    std::vector<const ObjectSchema*> schema;    // the record classes it holds
    bool readOnly = false;
};

// Policies for adding a record.
enum class UpdatePolicy {
    Error,    // insert; a record with the same primary key already there is an error
    Modified, // add or update: a record with the same key has its differing fields overwritten
};

// A selection of one class: condition, bound values and sort order.
struct Query
{
    const ObjectSchema* schema = nullptr;
    QString where;                              // SQL condition, empty = all
    std::vector<BoundValue> bindings;
    std::vector<std::pair<QString, bool>> sort; // column, ascending
};

// The count of a selection and the total of one Int field over it.
struct AggregateTotals
{
    std::int64_t count = 0;
    std::int64_t sum = 0;

    bool operator==(const AggregateTotals&) const = default;
};

// What a selection is counted and summed by, in the store itself: an Int field
// summed over the whole selection or per consecutive range of a field (range i
// holds the records with bounds[i] <= field < bounds[i + 1]). Every value is bound.
struct Aggregation
{
    QString sumColumn;              // empty: counts only
    QString rangeColumn;            // empty: one result for the whole selection
    std::vector<BoundValue> bounds; // ascending; n + 1 bounds give n ranges
};

// What an observer is told: first the initial list, then the changes after each commit.
struct ObservedChange
{
    enum class Kind { Initial, Update, Error };
    Kind kind = Kind::Initial;
    CollectionDiff diff;
    std::optional<StoreError> error;
};

// A field value handed to `putFields` as it arrives from outside, without
// building a Value: UTF-8 text, a whole number (also a Date, in milliseconds
// since the epoch), a Bool, a real, an object id, a list of Int; nothing for an
// absent value. Texts and lists are viewed, not copied.
using FieldInput = std::variant<std::monostate, std::string_view, std::int64_t, bool, double, ObjectId,
                                std::span<const std::int64_t>>;

// The fields of one record, as bits in their order of declaration (bit i: the i-th field).
using FieldMask = std::uint64_t;

// Rows that one committed transaction touched, per class name.
struct CommitInfo
{
    std::map<QString, std::set<std::int64_t>> upsertedRows;
    std::map<QString, std::vector<Value>> deletedKeys; // primary keys of deleted rows
    // Of the deleted keys: those deleted because their record moved into
    // another user's partition (a hand-over), by their text.
    std::map<QString, std::set<QString>> handedOverKeys;
    // Of the upserted rows that were changed rather than added: the fields whose
    // values changed. Kept while sync hooks are set, for classes of at most 64
    // fields; a row missing here was added (or its class is wider).
    std::map<QString, std::map<std::int64_t, FieldMask>> changedFields;
    // Of changed rows: fields whose change was made earlier than this commit
    // (edits made signed out, carried into a synced store), with when.
    std::map<QString, std::map<std::int64_t, std::vector<std::pair<FieldMask, std::int64_t>>>> editTimes;
};

// An open object-store file: one SQLite database, one table per record class,
// one connection shared by every user of the same file in this process.
// All use is on the thread that opened it (the main thread).
class Store : public std::enable_shared_from_this<Store>
{
    struct Passkey {};

public:
    // Opens (creating when missing) the file of the configuration, or gives the
    // store already open for that file. Throws StoreError when the file is not a
    // store, is damaged, or was written by a newer schema version; such a file is
    // left untouched.
    static std::shared_ptr<Store> open(const StoreConfiguration& configuration);

    // The process-wide default configuration, used by `openDefault`.
    static void setDefaultConfiguration(const StoreConfiguration& configuration);
    static std::optional<StoreConfiguration> defaultConfiguration();
    // Opens the default configuration; throws StoreError when none was set.
    static std::shared_ptr<Store> openDefault();

    Store(Passkey, StoreConfiguration configuration);
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    const StoreConfiguration& configuration() const { return m_config; }
    QString path() const { return m_config.path; }
    bool isClosed() const { return m_db == nullptr; }
    // Closes the file; every later use throws. Observers are told nothing more.
    void close();

    // Write transactions. `write` runs the body in one transaction and commits it;
    // when the body or the commit throws, everything in it is rolled back and the
    // error comes back as a StoreError.
    void write(const std::function<void()>& body);
    void beginWrite();
    void commitWrite();
    void cancelWrite();
    bool isInWriteTransaction() const { return m_write.has_value(); }

    template <class T>
    Results<T> objects();

    template <class T>
    void add(T& record, UpdatePolicy policy = UpdatePolicy::Error)
    {
        addObject(T::schema(), record, policy);
    }
    // Writes every field of a stored record back to its row.
    template <class T>
    void update(T& record)
    {
        updateObject(T::schema(), record);
    }
    // Reads a stored record's fields afresh from its row; false when the row is gone.
    // Edits start from a fresh copy so that they never write back stale fields.
    template <class T>
    bool refresh(T& record)
    {
        if (!record.isManaged() || record.storeSerial() != m_serial)
            throw StoreError(StoreError::Kind::Usage,
                             QString("The %1 record is not stored in the store at '%2'").arg(T::schema().className(), m_config.path));
        return loadObject(T::schema(), record.rowId(), record);
    }
    template <class T>
    void remove(T& record)
    {
        removeObject(T::schema(), record);
    }
    template <class T>
    void remove(const Results<T>& results);
    template <class T>
    void removeAll()
    {
        removeWhere(Query{&T::schema(), {}, {}, {}});
    }

    // Untyped core, used by the typed calls above, by Results and by the sync client.
    const ObjectSchema* schemaFor(const QString& className) const;
    // A predicate of the class with its arguments bound (see ParsedPredicate);
    // each text is parsed once.
    CompiledPredicate compilePredicate(const ObjectSchema& schema, const QString& predicate,
                                       const std::vector<Value>& arguments)
    {
        return m_predicates.compile(schema, predicate, arguments);
    }
    std::vector<std::int64_t> selectRows(const Query& query);
    std::vector<RowVersion> selectRowVersions(const Query& query);
    std::int64_t count(const Query& query);
    // One result per range in order, or a single one without ranges.
    void aggregate(const Query& selection, const Aggregation& aggregation,
                   const std::function<void(const AggregateTotals&)>& each);
    bool loadObject(const ObjectSchema& schema, std::int64_t row, Object& into);
    // Reads the record of a primary key; false when there is none.
    bool loadByPrimaryKey(const ObjectSchema& schema, const Value& key, Object& into);
    // Reads every record of the query in one pass, handing each to the visitor.
    void loadObjects(const Query& query, const std::function<Object&()>& makeRecord,
                     const std::function<void(Object&)>& visit);
    void addObject(const ObjectSchema& schema, Object& record, UpdatePolicy policy);
    // Adds a record given as its field values in declaration order (absent
    // values of fields that cannot be absent are stored empty); answers its row.
    std::int64_t addValues(const ObjectSchema& schema, const std::vector<Value>& values, UpdatePolicy policy);
    // Adds records, or changes the stored ones of their primary keys, from
    // their field inputs in declaration order, one record after another. An
    // input of another kind than its field's type is a usage error.
    void putFields(const ObjectSchema& schema, std::span<const FieldInput> fields);
    void updateObject(const ObjectSchema& schema, Object& record);
    void removeObject(const ObjectSchema& schema, Object& record);
    void removeWhere(const Query& query);
    std::uint64_t version() const { return m_version; }

    // Observation of a query; the token keeps it alive.
    ObserverToken observe(const Query& query, std::function<void(const ObservedChange&)> handler);

    // Sync hooks: `beforeCommit` runs inside each write transaction just before it
    // commits (it may write internal tables with `executeRaw`, atomically with
    // the records); `afterCommit` runs once the commit is done. Writes made with
    // `writeFromRemote` skip both but still reach observers. With `moreFollow`,
    // further remote writes come at once (the pages of one download): the log
    // is moved into the file after the last of them rather than after each.
    void setSyncHooks(std::function<void(const CommitInfo&)> beforeCommit, std::function<void()> afterCommit);
    void writeFromRemote(const std::function<void()>& body, bool moreFollow = false);
    // Statements on the store's own bookkeeping tables (never on record tables).
    void executeRaw(const QString& sql, const QVariantList& arguments = {});
    QList<QVariantList> selectRaw(const QString& sql, const QVariantList& arguments = {});
    // Adds or deletes a record by its primary key (null names the record without one).
    void removeByPrimaryKey(const ObjectSchema& schema, const Value& key);
    // Deletes a record by its key because it moved into another user's
    // partition: the sync hooks send the deletion marked as a hand-over.
    void removeHandedOver(const ObjectSchema& schema, const Value& key);
    // Inside a write: the fields of the stored record were edited at `time`,
    // earlier than this commit; the sync hooks stamp their changes with it.
    void stampEdit(const ObjectSchema& schema, const Object& record, FieldMask fields, std::int64_t time);
    // Filling an empty store in bulk (a first download) goes faster without the
    // indexes that only serve reading: `dropReadingIndexes` drops them, and
    // `restoreIndexes` builds them again at once and moves the log into the
    // file. A store left without them (the program was stopped meanwhile) gets
    // them back when it is next opened. Both outside a write.
    void dropReadingIndexes();
    void restoreIndexes();
    // Opening checks the whole file (SQLite's check of every page) only when
    // there is reason to doubt it: it is not as this program last knew it
    // sound (a mark written at a clean close and whenever the log was moved
    // into the file), or a rollback journal lies beside it. The check runs on
    // a connection and a thread of its own, against the file as it was at
    // open; writes go on meanwhile into the write-ahead log, which is moved
    // into the file only once the check found it sound. Closing waits for a
    // check still running. A file the check found damaged is refused at once
    // by later opens, in the same words, until it changes. Whether this open
    // checks the file:
    bool checksWholeFile() const { return m_check != nullptr; }
    // The check's answer, waiting for it while it runs: the damage found, or
    // nothing. A damaged file takes no further write.
    std::optional<StoreError> checkIntegrity();
    // Runs `then` on the store's thread once that check has answered (at once
    // when there is nothing to wait for): the damage handler has been called
    // before it when it found damage. Nothing runs after the store was closed.
    void whenChecked(std::function<void()> then);
    // Called once, on the store's thread, when that check finds the file damaged.
    void setDamageHandler(std::function<void(const StoreError&)> handler) { m_damageHandler = std::move(handler); }
    // An object whose life is tied to the open file (the sync session); dropped at close.
    void setAttachment(std::shared_ptr<QObject> attachment) { m_attachment = std::move(attachment); }
    QObject* attachment() const { return m_attachment.get(); }

    struct Observer;

private:
    // A write transaction in progress, from its begin to the end of its commit
    // or rollback (none between writes). Everything that makes one write go
    // differently from another is here.
    struct WriteInProgress
    {
        enum class Origin {
            Local,  // the program's own: the sync hooks run, and see the fields it changed
            Remote, // the service's (a download): observers hear of it, the sync hooks do not
        };
        enum class Checkpoint {
            AfterCommit, // a commit that leaves a long log moves it into the file
            Held,        // more remote writes follow at once: the last of them moves it
        };
        Origin origin = Origin::Local;
        Checkpoint checkpoint = Checkpoint::AfterCommit;
        CommitInfo touched; // the rows written so far

        bool syncHooksRun() const { return origin == Origin::Local; }
    };
    // The file, its schema and indexes (Store.cpp), and its checks at open (StoreFileChecks.cpp).
    void openFile();
    void requireWritableFile();
    void prepareSchema(std::int64_t fileVersion);
    void ensureIndexes();
    // Refuses a file another program holds the write lock of, or, for a file
    // in the rollback journal (which must change its journal mode), reads.
    void requireWriteLock();
    bool writesAheadLog();
    void switchToWriteAheadLog();
    void startIntegrityCheck();
    // Takes the check's answer when it is in, without waiting.
    void takeIntegrityAnswer();
    bool checkRunning() const;
    // Nothing gives reason to doubt the file: the log may be moved into it.
    bool fileKnownSound() const;
    void reportDamage();
    // Marks the file, as it is now, found damaged by its check (nothing when it was not).
    void rememberDamage() const;
    // On the store's thread, once the check's answer is in.
    void checkAnswered();
    // Before anything is written: throws when the check found the file damaged.
    void requireSoundFile();
    // Waits for the check; throws unless it found the file sound.
    void requireCheckedSound();
    // Runs statements that change tables or indexes in one transaction of their own (none when empty).
    void changeSchema(const std::vector<QString>& statements);

    // Statements (StoreStatements.cpp).
    // The statement of a read of the query, for the length of the read.
    ReadStatements::Lease readStatement(ReadKey::Reads reads, const Query& query);
    ReadStatements::Lease readStatement(const ReadKey& key);
    sqlite3_stmt* statement(const QString& sql);
    sqlite3_stmt* prepare(const QString& sql);
    void finalizeStatements();
    void exec(const QString& sql);
    void requireOpen() const;
    void bindAll(sqlite3_stmt* stmt, const std::vector<BoundValue>& values, int first = 1);
    [[noreturn]] void throwSqlite(StoreError::Kind kind, const QString& context);
    // The prepared statements of one table, made on first use.
    struct TableStatements
    {
        sqlite3_stmt* insert = nullptr;
        sqlite3_stmt* findByKey = nullptr;
        sqlite3_stmt* update = nullptr;
        sqlite3_stmt* load = nullptr;
        sqlite3_stmt* differences = nullptr; // which fields new values would change
        QString rowAndColumns; // the select list of a whole record with its row
    };
    TableStatements& statementsFor(const ObjectSchema& schema);

    // Reading (StoreRead.cpp).
    class ReadSnapshot;

    // The write path (StoreWrite.cpp).
    void runWrite(const std::function<void()>& body, WriteInProgress::Origin origin, WriteInProgress::Checkpoint checkpoint);
    void openWrite(WriteInProgress::Origin origin, WriteInProgress::Checkpoint checkpoint);
    void requireWrite(const char* what) const;
    bool updateRow(const ObjectSchema& schema, std::int64_t row, const std::vector<Value>& values);
    FieldMask changedFields(const ObjectSchema& schema, std::int64_t row, const std::vector<Value>& values);

    // Bulk writes (StoreBulk.cpp).
    void putRecord(const ObjectSchema& schema, std::span<const FieldInput> fields);

    // Observers (StoreObserve.cpp).
    void markChanged(const QString& className);
    void scheduleDelivery();
    void deliver();

    // Checkpoints (StoreCheckpoint.cpp).
    void readCheckpointThreshold();
    static int walCommitted(void* self, sqlite3* db, const char* name, int pages);
    // Moves the write-ahead log into the file and truncates it, when no read is open.
    void checkpoint();
    // The same for a log long enough to stall the store's thread: moved by a
    // mover of its own, then truncated here.
    void checkpointBeside();
    void moverDone();
    // Whether a statement of this connection is part-way through its rows.
    bool statementInProgress() const;

    StoreConfiguration m_config;
    std::uint64_t m_serial;
    sqlite3* m_db = nullptr;
    std::map<QString, sqlite3_stmt*> m_statements;
    ReadStatements m_reads;
    PredicateCache m_predicates;
    int m_walPages = 0;          // of the last commit
    int m_checkpointPages = 256; // pages of the log that call for a checkpoint
    std::map<const ObjectSchema*, TableStatements> m_tableStatements;
    BoundTexts m_boundTexts; // the texts of the insert or update being run
    std::optional<WriteInProgress> m_write;
    std::uint64_t m_version = 0;
    std::set<QString> m_changedSinceDelivery;
    std::vector<std::weak_ptr<Observer>> m_observers;
    std::unique_ptr<QObject> m_notifier;   // context of queued deliveries
    bool m_deliveryScheduled = false;
    std::function<void(const CommitInfo&)> m_beforeCommit;
    std::function<void()> m_afterCommit;
    std::shared_ptr<QObject> m_attachment;
    std::unique_ptr<WholeFileCheck> m_check; // when the file is in doubt
    std::unique_ptr<LogMover> m_mover;       // a long log being moved into the file beside the store's thread
    std::optional<StoreError> m_damage;
    bool m_damageSeen = false; // SQLite reported damage while the store was in use
    bool m_logBefore = false; // the write-ahead log held something before the store opened the file
    bool m_damageReported = false;
    std::function<void(const StoreError&)> m_damageHandler;
    std::vector<std::function<void()>> m_afterCheck;
};

// Keeps an observation alive; dropping it ends the observation.
class ObserverToken
{
public:
    ObserverToken() = default;
    explicit ObserverToken(std::shared_ptr<Store::Observer> observer) : m_observer(std::move(observer)) {}
    ObserverToken(ObserverToken&&) noexcept = default;
    ObserverToken& operator=(ObserverToken&&) noexcept = default;
    ~ObserverToken() { invalidate(); }
    void invalidate();
    bool isValid() const { return static_cast<bool>(m_observer); }

private:
    std::shared_ptr<Store::Observer> m_observer;
};

} // namespace store

#include "store/Results.h"
