#include "store/SyncSession.h"

#include "platform/Console.h"
#include "store/DownloadPage.h"
#include "store/JsonReader.h"
#include "store/RecordJson.h"
#include "store/SyncRefusal.h"
#include "store/SyncRules.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QUuid>

namespace store {

namespace {

// Changes and bytes per upload: few round trips for a large queue, and small
// enough that one upload stays well within the service's limits and time-outs.
constexpr int kBatch = 5000;
constexpr qsizetype kBatchBytes = 4 * 1024 * 1024;
// The most the service takes in one upload (docs/sync-protocol.md).
constexpr qsizetype kServiceUploadBytes = 8 * 1024 * 1024;
constexpr int kPollWaitSeconds = 25;

QByteArray keyJson(const Value& key)
{
    return key.holds<ObjectId>() ? '"' + key.get<ObjectId>().toString().toLatin1() + '"' : QByteArray("null");
}

QByteArray jsonString(const QString& text)
{
    // An array of one string, less its brackets: QJsonDocument escapes as JSON wants.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

// The names of the fields of a mask, as a JSON list.
QByteArray fieldNames(const ObjectSchema& schema, FieldMask fields)
{
    QJsonArray names;
    for (std::size_t i = 0; i < schema.properties().size(); ++i) {
        if (fields & (FieldMask(1) << i))
            names.append(schema.properties()[i].name);
    }
    return QJsonDocument(names).toJson(QJsonDocument::Compact);
}

// Whether a queued change is still the JSON object it was written as.
bool isJsonObject(const QByteArray& text)
{
    try {
        JsonReader reader(std::string_view(text.constData(), size_t(text.size())));
        if (reader.peek() != JsonReader::Kind::Object)
            return false;
        reader.skipValue();
        reader.expectEnd();
        return true;
    } catch (const StoreError&) {
        return false;
    }
}

// A number the file keeps in its sync state (0 when it has none).
qint64 stateNumber(Store& store, const char* name)
{
    const auto rows = store.selectRaw("SELECT value FROM \"__sync_state\" WHERE name = ?", {QString::fromLatin1(name)});
    return rows.isEmpty() ? 0 : rows.first().first().toLongLong();
}

void setStateNumber(Store& store, const char* name, qint64 value)
{
    store.executeRaw("INSERT INTO \"__sync_state\" (name, value) VALUES (?, ?)"
                     " ON CONFLICT (name) DO UPDATE SET value = excluded.value",
                     {QString::fromLatin1(name), QString::number(value)});
}

// How the queue and the pending marks name a downloaded record: its key's
// text, or the empty text for the one record of its class that has no key
// (a settings record made without one); nothing for a key of another kind.
std::optional<QString> pendingKey(const FieldInput& key)
{
    if (const auto* id = std::get_if<ObjectId>(&key))
        return id->toString();
    if (std::holds_alternative<std::monostate>(key))
        return QString();
    return std::nullopt;
}

} // namespace

struct SyncSession::UploadWaiter
{
    std::function<void(std::optional<StoreError>)> completion;
    QTimer timer;
};

SyncSession::SyncSession(std::weak_ptr<Store> store, QString appId, QString host, SyncUser user, QString partition)
    : m_store(std::move(store)), m_appId(std::move(appId)), m_host(std::move(host)), m_user(std::move(user)),
      m_partition(std::move(partition)), m_network(new QNetworkAccessManager(this))
{
    m_sendTimer.setSingleShot(true);
    m_pollTimer.setSingleShot(true);
    connect(&m_sendTimer, &QTimer::timeout, this, [this] { scheduleSend(); });
    connect(&m_pollTimer, &QTimer::timeout, this, [this] { poll(); });
}

SyncSession::~SyncSession()
{
    stop();
}

void SyncSession::stop()
{
    // Nothing answers into a stopped or half-destroyed session.
    m_started = false;
    m_sendTimer.stop();
    m_pollTimer.stop();
    for (QNetworkReply* reply : std::as_const(m_replies)) {
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    m_replies.clear();
    if (auto store = m_store.lock(); store && !store->isClosed())
        store->setSyncHooks({}, {});
    answerUploadWaiters(StoreError(StoreError::Kind::Sync, "The synced store is closed"));
}

void SyncSession::attach(Store& store)
{
    store.executeRaw("CREATE TABLE IF NOT EXISTS \"__sync_queue\" (seq INTEGER PRIMARY KEY AUTOINCREMENT,"
                     " class TEXT NOT NULL, key TEXT NOT NULL, change TEXT NOT NULL)");
    store.executeRaw("CREATE TABLE IF NOT EXISTS \"__sync_state\" (name TEXT PRIMARY KEY, value TEXT)");
    // The local changes that SyncRules keeps pending, with the version that
    // acknowledged each once uploaded.
    store.executeRaw("CREATE TABLE IF NOT EXISTS \"__sync_pending\" (seq INTEGER PRIMARY KEY, class TEXT NOT NULL,"
                     " key TEXT NOT NULL, fields TEXT, time INTEGER NOT NULL, acked INTEGER)");
    store.executeRaw("CREATE INDEX IF NOT EXISTS \"__sync_pending_key\" ON \"__sync_pending\" (key)");
    const auto client = store.selectRaw("SELECT value FROM \"__sync_state\" WHERE name = 'client'");
    if (client.isEmpty()) {
        m_clientId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        store.executeRaw("INSERT INTO \"__sync_state\" (name, value) VALUES ('client', ?)", {m_clientId});
    } else {
        m_clientId = client.first().first().toString();
    }
    m_clientIdUtf8 = m_clientId.toStdString();
    store.setSyncHooks([this](const CommitInfo& info) { enqueue(info); }, [this] { scheduleSend(); });
}

qint64 SyncSession::downloadedVersion() const
{
    auto store = m_store.lock();
    if (!store || store->isClosed())
        return 0;
    const auto rows = store->selectRaw("SELECT value FROM \"__sync_state\" WHERE name = 'version'");
    return rows.isEmpty() ? 0 : rows.first().first().toLongLong();
}

qint64 SyncSession::latestStamp() const
{
    auto store = m_store.lock();
    if (!store || store->isClosed())
        return 0;
    return std::max(stateNumber(*store, "time"), stateNumber(*store, "received"));
}

int SyncSession::queuedChanges() const
{
    auto store = m_store.lock();
    if (!store || store->isClosed())
        return 0;
    return store->selectRaw("SELECT count(*) FROM \"__sync_queue\"").first().first().toInt();
}

bool SyncSession::hasQueuedChanges() const
{
    auto store = m_store.lock();
    if (!store || store->isClosed())
        return false;
    return store->selectRaw("SELECT EXISTS (SELECT 1 FROM \"__sync_queue\")").first().first().toBool();
}

// Runs inside the committing transaction: the queue and the records commit
// together. The changes of one class are queued by one statement, however many
// they are (deleting an account queues every record of the user). A record
// added goes whole; a record changed names the fields that changed, so that
// the service merges them with other computers' changes field by field.
void SyncSession::enqueue(const CommitInfo& info)
{
    auto store = m_store.lock();
    if (!store)
        return;
    const qint64 time = SyncRules::changeTime(QDateTime::currentMSecsSinceEpoch(), stateNumber(*store, "time"),
                                              stateNumber(*store, "received"));
    const QByteArray now = QByteArray::number(time);
    // The clock keeps the latest stamp sent: an edit carried at its own time
    // may be later than this commit (made while the clock ran ahead), and every
    // later commit must still be stamped after it.
    qint64 latest = time;
    using LocalChange = SyncRules::LocalChange;
    auto queue = [&](const QString& cls, const QByteArray& changes, LocalChange kind) {
        const bool pending = SyncRules::keptPending(kind);
        const qint64 before = pending
            ? store->selectRaw("SELECT ifnull(max(seq), 0) FROM \"__sync_queue\"").first().first().toLongLong() : 0;
        store->executeRaw("INSERT INTO \"__sync_queue\" (class, key, change)"
                          " SELECT ?1, ifnull(json_extract(value, '$.key'), ''), value FROM json_each(?2)",
                          {cls, changes});
        if (!pending)
            return;
        // Each change's own time: an edit made signed out keeps the time it was made.
        if (kind == LocalChange::Deleted)
            store->executeRaw("INSERT INTO \"__sync_pending\" (seq, class, key, time)"
                              " SELECT seq, class, key, json_extract(change, '$.time') FROM \"__sync_queue\""
                              " WHERE seq > ?",
                              {before});
        else
            store->executeRaw("INSERT INTO \"__sync_pending\" (seq, class, key, fields, time)"
                              " SELECT seq, class, key, json_extract(change, '$.fields'), json_extract(change, '$.time')"
                              " FROM \"__sync_queue\" WHERE seq > ?",
                              {before});
    };
    for (const auto& [cls, keys] : info.deletedKeys) {
        const QByteArray head = "{\"class\":" + jsonString(cls) + ",\"op\":\"delete\",\"time\":" + now + ",\"key\":";
        QByteArray changes = "[";
        changes.reserve(qsizetype(keys.size()) * (head.size() + 30));
        for (const Value& key : keys) {
            if (changes.size() > 1)
                changes += ',';
            changes += head + keyJson(key) + '}';
        }
        queue(cls, changes + ']', LocalChange::Deleted);
    }
    static const std::map<std::int64_t, FieldMask> noneChanged;
    static const std::map<std::int64_t, std::vector<std::pair<FieldMask, std::int64_t>>> noneStamped;
    for (const auto& [cls, rows] : info.upsertedRows) {
        const ObjectSchema* schema = store->schemaFor(cls);
        if (!schema)
            continue;
        const auto changedOfClass = info.changedFields.find(cls);
        const auto& changed = changedOfClass == info.changedFields.end() ? noneChanged : changedOfClass->second;
        const auto stampedOfClass = info.editTimes.find(cls);
        const auto& stamped = stampedOfClass == info.editTimes.end() ? noneStamped : stampedOfClass->second;
        QByteArray added = "[", edited = "[";
        for (std::int64_t row : rows) {
            auto record = schema->makeObject();
            if (!store->loadObject(*schema, row, *record))
                continue; // added and deleted in one transaction
            const Value key = schema->primaryKey() ? schema->primaryKey()->get(*record) : Value();
            const QByteArray recordJson = QJsonDocument(recordToJson(*schema, *record)).toJson(QJsonDocument::Compact);
            const auto append = [&](QByteArray& changes, const QByteArray& at, std::optional<FieldMask> fields) {
                if (changes.size() > 1)
                    changes += ',';
                changes += "{\"class\":" + jsonString(cls) + ",\"op\":\"upsert\",\"time\":" + at + ",\"key\":" + keyJson(key);
                if (fields)
                    changes += ",\"fields\":" + fieldNames(*schema, *fields);
                changes += ",\"record\":" + recordJson + '}';
            };
            const auto fields = changed.find(row);
            if (fields == changed.end()) {
                append(added, now, std::nullopt);
                continue;
            }
            // Fields edited earlier go as changes of their own, each at its time.
            FieldMask rest = fields->second;
            if (const auto times = stamped.find(row); times != stamped.end()) {
                for (const auto& [mask, at] : times->second) {
                    if (const FieldMask mine = mask & rest) {
                        append(edited, QByteArray::number(at), mine);
                        rest &= ~mine;
                        latest = std::max<qint64>(latest, at);
                    }
                }
            }
            if (rest || !fields->second)
                append(edited, now, rest);
        }
        if (added.size() > 1)
            queue(cls, added + ']', LocalChange::Added);
        if (edited.size() > 1)
            queue(cls, edited + ']', LocalChange::Edited);
    }
    setStateNumber(*store, "time", latest);
}

QUrl SyncSession::url(const QString& path, const Query& query) const
{
    QUrl url(m_host + "/api/sync/v1/app/" + QUrl::toPercentEncoding(m_appId) + path);
    QStringList items;
    for (const auto& [name, value] : query)
        items << name + "=" + QString::fromLatin1(QUrl::toPercentEncoding(value));
    url.setQuery(items.join('&'), QUrl::StrictMode);
    return url;
}

void SyncSession::request(const QString& method, const QString& path, const Query& query, const QByteArray& body,
                          std::function<void(std::optional<QByteArray>, std::optional<StoreError>)> done,
                          int timeoutMs, bool mayRefresh)
{
    QNetworkRequest req(url(path, query));
    req.setRawHeader("Authorization", "Bearer " + m_user.accessToken.toUtf8());
    req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    req.setTransferTimeout(timeoutMs);
    // A page of records with much repeated text compresses far better than Qt's
    // guard against decompression bombs expects (40:1 above 10 MiB); the page
    // size is bounded by the service, so only a page beyond any real one is refused.
    req.setDecompressedSafetyCheckThreshold(qint64(512) * 1024 * 1024);
    QNetworkReply* reply = method == "GET" ? m_network->get(req) : m_network->post(req, body);
    m_replies.insert(reply);
    connect(reply, &QNetworkReply::finished, this, [=, this] {
        m_replies.remove(reply);
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status == 401 && mayRefresh) {
            refreshAccessToken([=, this](bool ok) {
                if (ok)
                    request(method, path, query, body, done, timeoutMs, false);
                else
                    done(std::nullopt, StoreError(StoreError::Kind::Sync, "The sync session has expired"));
            });
            return;
        }
        QByteArray answer = reply->readAll();
        if (status >= 200 && status < 300 && reply->error() == QNetworkReply::NoError)
            return done(std::move(answer), std::nullopt);
        // A refusal's body goes along with its error: it may name what was refused.
        const QJsonDocument doc = QJsonDocument::fromJson(answer);
        if (doc.isObject() && doc.object().value("error").isString())
            return done(std::move(answer), StoreError(StoreError::Kind::Sync, doc.object().value("error").toString()));
        if (reply->error() != QNetworkReply::NoError)
            return done(std::nullopt, StoreError(StoreError::Kind::Sync, reply->errorString()));
        done(std::nullopt, unexpectedAnswer(status));
    });
}

StoreError SyncSession::unexpectedAnswer(int status)
{
    return StoreError(StoreError::Kind::Sync, QString("The sync service gave an unexpected answer (status %1)").arg(status));
}

void SyncSession::refreshAccessToken(std::function<void(bool)> done)
{
    QNetworkRequest req(QUrl(m_host + "/api/client/v2.0/auth/session"));
    req.setRawHeader("Authorization", "Bearer " + m_user.refreshToken.toUtf8());
    req.setTransferTimeout(30000);
    QNetworkReply* reply = m_network->post(req, QByteArray());
    m_replies.insert(reply);
    connect(reply, &QNetworkReply::finished, this, [=, this] {
        m_replies.remove(reply);
        reply->deleteLater();
        const QJsonObject body = QJsonDocument::fromJson(reply->readAll()).object();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status == 200 && body.value("access_token").isString()) {
            m_user.accessToken = body.value("access_token").toString();
            return done(true);
        }
        done(false);
    });
}

void SyncSession::sendQueue(std::function<void(std::optional<StoreError>)> done)
{
    auto store = m_store.lock();
    if (!store || store->isClosed())
        return done(StoreError(StoreError::Kind::Sync, "The synced store is closed"));
    QList<QVariantList> rows;
    try {
        rows = store->selectRaw(QString("SELECT seq, change FROM \"__sync_queue\" ORDER BY seq LIMIT %1").arg(kBatch));
    } catch (const StoreError& error) {
        return done(error);
    }
    if (rows.isEmpty())
        return done(std::nullopt);
    // The queued changes are JSON already: they are sent as they are, as many
    // as fit the upload's bytes (the first one always goes).
    QByteArray body = "{\"client\":" + jsonString(m_clientId) + ",\"changes\":[";
    std::vector<qint64> sent; // the queue's seq of each change in the upload
    for (const auto& row : rows) {
        QByteArray change = row[1].toString().toUtf8();
        // A damaged entry goes as an empty change, which the service refuses with its reason.
        if (!isJsonObject(change))
            change = "{}";
        if (!sent.empty() && body.size() + change.size() + 3 > kBatchBytes)
            break;
        // Alone beyond what the service takes in one upload: it would be refused for ever.
        if (sent.empty() && body.size() + change.size() + 2 > kServiceUploadBytes)
            return setAsideAndSend(row[0].toLongLong(), SyncRefusal::tooLarge(change), done);
        if (!sent.empty())
            body += ',';
        body += change;
        sent.push_back(row[0].toLongLong());
    }
    body += "]}";
    const qint64 lastSeq = sent.back();
    request("POST", "/changes", {{"partition", m_partition}}, body,
            [this, lastSeq, sent, done](std::optional<QByteArray> answer, std::optional<StoreError> error) {
                if (error) {
                    const auto refusal = answer ? SyncRefusal::fromAnswer(*answer) : std::nullopt;
                    if (refusal && refusal->index < qsizetype(sent.size()))
                        return setAsideAndSend(sent[std::size_t(refusal->index)], *refusal, done);
                    return done(error);
                }
                const QJsonDocument acknowledgement = QJsonDocument::fromJson(*answer);
                if (!acknowledgement.isObject())
                    return done(unexpectedAnswer(200));
                auto store = m_store.lock();
                if (!store || store->isClosed())
                    return done(StoreError(StoreError::Kind::Sync, "The synced store is closed"));
                try {
                    acknowledge(*store, lastSeq, acknowledgement.object().value("version").toInteger());
                } catch (const StoreError& e) {
                    return done(e);
                }
                sendQueue(done); // the next batch, if any
            },
            60000);
}

// The refused change leaves the upload, whole or by the field at fault (its
// pending mark no longer keeps that field, so the next download gives it the
// service's value); then the queue is sent again.
void SyncSession::setAsideAndSend(qint64 seq, const SyncRefusal& refusal,
                                  std::function<void(std::optional<StoreError>)> done)
{
    auto store = m_store.lock();
    if (!store || store->isClosed())
        return done(StoreError(StoreError::Kind::Sync, "The synced store is closed"));
    try {
        store->write([&] {
            const auto rows = store->selectRaw("SELECT class, change FROM \"__sync_queue\" WHERE seq = ?", {seq});
            if (rows.isEmpty())
                return;
            const auto mended = refusal.mended(rows.first()[1].toString().toUtf8(), store->schemaFor(rows.first()[0].toString()));
            if (!mended) {
                store->executeRaw("DELETE FROM \"__sync_queue\" WHERE seq = ?", {seq});
                store->executeRaw("DELETE FROM \"__sync_pending\" WHERE seq = ?", {seq});
                return;
            }
            store->executeRaw("UPDATE \"__sync_queue\" SET change = ? WHERE seq = ?", {QString::fromUtf8(*mended), seq});
            store->executeRaw("UPDATE \"__sync_pending\" SET fields = (SELECT json_group_array(value) FROM"
                              " json_each(fields) WHERE value <> ?) WHERE seq = ? AND fields IS NOT NULL",
                              {refusal.field, seq});
        });
    } catch (const StoreError& error) {
        return done(error);
    }
    platform::Console::print(refusal.line());
    sendQueue(std::move(done));
}

// The service has merged the queue up to `lastSeq` into versions up to
// `version`: those changes leave the queue; their pending marks stay as long as
// SyncRules keeps them pending (until the downloads reach that version).
void SyncSession::acknowledge(Store& store, qint64 lastSeq, qint64 version)
{
    const auto forget = [&] {
        store.executeRaw("DELETE FROM \"__sync_queue\" WHERE seq <= ?", {lastSeq});
        store.executeRaw("UPDATE \"__sync_pending\" SET acked = ? WHERE seq <= ? AND acked IS NULL", {version, lastSeq});
        forgetMergedChanges(store, downloadedVersion());
    };
    if (store.isInWriteTransaction())
        forget();
    else
        store.write(forget);
}

// No longer pending by SyncRules: acknowledged in a version the downloads have reached.
void SyncSession::forgetMergedChanges(Store& store, qint64 downloaded)
{
    store.executeRaw("DELETE FROM \"__sync_pending\" WHERE acked <= ?", {downloaded});
}

void SyncSession::download(qint64 since, int waitSeconds, std::function<void(std::optional<StoreError>)> done,
                           std::shared_ptr<bool> stopped)
{
    const Query query{{"partition", m_partition}, {"since", QString::number(since)}, {"wait", QString::number(waitSeconds)}};
    request("GET", "/changes", query, {},
            [this, done, stopped](std::optional<QByteArray> answer, std::optional<StoreError> error) {
                if (*stopped)
                    return; // an earlier page failed and was answered
                auto fail = [&](const StoreError& e) {
                    *stopped = true;
                    done(e);
                };
                if (error)
                    return fail(*error);
                auto store = m_store.lock();
                if (!store || store->isClosed())
                    return fail(StoreError(StoreError::Kind::Sync, "The synced store is closed"));
                // A large partition comes in pages. The next one is asked for
                // before this one is read and applied, so the service prepares
                // and sends it meanwhile; pages are still applied in order, each
                // in the answer that brought it.
                const std::optional<qint64> next = DownloadPage::nextPageSince(*answer);
                if (next)
                    download(*next, 0, done, stopped);
                std::optional<DownloadPage> page;
                try {
                    page = DownloadPage::read(std::move(*answer), store->configuration().schema);
                } catch (const StoreError& e) {
                    return fail(e);
                }
                if (next && (!page->more() || page->version() != *next))
                    return fail(StoreError(StoreError::Kind::Sync, "The sync service sent a page whose head and whole disagree"));
                if (!next && page->more())
                    download(page->version(), 0, done, stopped);
                try {
                    apply(*page);
                } catch (const StoreError& e) {
                    return fail(e);
                }
                if (!page->more())
                    done(std::nullopt);
            },
            (waitSeconds + 30) * 1000);
}

// The service's changes, in one write, as SyncRules says they apply over the
// pending local changes.
void SyncSession::apply(const DownloadPage& page)
{
    auto store = m_store.lock();
    if (!store || store->isClosed())
        throw StoreError(StoreError::Kind::Sync, "The synced store is closed");
    // A change that does not fit its class is reported and skipped; the rest still apply.
    for (const QString& line : page.skipped())
        platform::Console::print(line);
    if (page.received() == 0 && page.version() <= downloadedVersion())
        return;
    store->writeFromRemote([&] {
        const PendingChanges pending = pendingChanges(*store, page);
        for (const auto& change : page.changes()) {
            if (change.deletion) {
                if (SyncRules::downloadedDeletionApplies())
                    store->removeByPrimaryKey(*change.schema, change.key);
            } else if (pending.empty()) {
                store->putFields(*change.schema, page.fields(change));
            } else {
                applyOverPending(*store, page, change, pending);
            }
        }
        const qint64 version = std::max<qint64>(page.version(), downloadedVersion());
        setStateNumber(*store, "version", version);
        // What this computer has seen: its next edits are stamped later.
        if (page.latestTime() > stateNumber(*store, "received"))
            setStateNumber(*store, "received", page.latestTime());
        forgetMergedChanges(*store, version);
    }, page.more() || m_fillingEmptyStore);
}

// The pending local changes of the records a page brings, by class and key.
SyncSession::PendingChanges SyncSession::pendingChanges(Store& store, const DownloadPage& page) const
{
    PendingChanges pending;
    if (!store.selectRaw("SELECT EXISTS (SELECT 1 FROM \"__sync_pending\")").first().first().toBool())
        return pending;
    QJsonArray keys;
    for (const auto& change : page.changes()) {
        if (change.deletion)
            continue;
        const std::size_t width = change.schema->properties().size();
        const std::size_t pk = std::size_t(change.schema->primaryKey() - change.schema->properties().data());
        const auto fields = page.fields(change);
        for (std::size_t r = 0; r < change.records; ++r) {
            if (const auto key = pendingKey(fields[r * width + pk]))
                keys.append(*key);
        }
    }
    if (keys.isEmpty())
        return pending;
    const auto rows = store.selectRaw("SELECT p.class, p.key, p.fields, p.time FROM json_each(?) AS k"
                                      " JOIN \"__sync_pending\" AS p ON p.key = k.value ORDER BY p.seq",
                                      {QJsonDocument(keys).toJson(QJsonDocument::Compact)});
    for (const auto& row : rows) {
        const ObjectSchema* schema = store.schemaFor(row[0].toString());
        if (!schema)
            continue;
        PendingChange change;
        change.deletion = row[2].isNull();
        for (const auto& name : QJsonDocument::fromJson(row[2].toString().toUtf8()).array()) {
            if (const Property* p = schema->property(name.toString()))
                change.fields.push_back(std::size_t(p - schema->properties().data()));
        }
        change.time = row[3].toLongLong();
        pending[{schema, row[1].toString()}].push_back(std::move(change));
    }
    return pending;
}

// The upserts of one change over records some of which have pending local
// changes; the others go in runs, as fast as without any.
void SyncSession::applyOverPending(Store& store, const DownloadPage& page, const DownloadPage::Change& change,
                                   const PendingChanges& pending)
{
    const ObjectSchema& schema = *change.schema;
    const auto& properties = schema.properties();
    const std::size_t width = properties.size();
    const std::size_t pk = std::size_t(schema.primaryKey() - properties.data());
    const auto fields = page.fields(change);
    std::size_t runStart = 0;
    const auto putRun = [&](std::size_t end) {
        if (end > runStart)
            store.putFields(schema, fields.subspan(runStart * width, (end - runStart) * width));
    };
    for (std::size_t r = 0; r < change.records; ++r) {
        const auto record = fields.subspan(r * width, width);
        const auto key = pendingKey(record[pk]);
        const auto mine = key ? pending.find({&schema, *key}) : pending.end();
        if (mine == pending.end())
            continue;
        putRun(r);
        runStart = r + 1;
        const SyncRules::Outcome outcome = SyncRules::downloadedRecord(
            mine->second, m_clientIdUtf8, [&](std::size_t field) { return page.stamp(change, r, field); });
        if (!outcome.apply)
            continue;
        const Value id = key->isEmpty() ? Value() : Value(std::get<ObjectId>(record[pk]));
        auto local = schema.makeObject();
        const bool stored = !outcome.keepLocal.empty() && store.loadByPrimaryKey(schema, id, *local);
        store.putFields(schema, record);
        if (!stored)
            continue;
        auto merged = schema.makeObject();
        store.loadByPrimaryKey(schema, id, *merged);
        for (std::size_t field : outcome.keepLocal)
            properties[field].set(*merged, properties[field].get(*local));
        store.updateObject(schema, *merged);
    }
    putRun(change.records);
}

void SyncSession::initialSync(std::function<void(std::optional<StoreError>)> completion)
{
    sendQueue([this, completion](std::optional<StoreError> error) {
        if (error)
            return completion(error);
        try {
            m_fillingEmptyStore = fillsEmptyStore();
            if (m_fillingEmptyStore)
                m_store.lock()->dropReadingIndexes();
        } catch (const StoreError& e) {
            return completion(e);
        }
        download(downloadedVersion(), 0, [this, completion](std::optional<StoreError> error) {
            if (std::exchange(m_fillingEmptyStore, false)) {
                // Also after a failed download: what arrived is read as usual.
                try {
                    if (auto store = m_store.lock(); store && !store->isClosed())
                        store->restoreIndexes();
                } catch (const StoreError& e) {
                    if (!error)
                        error = e;
                }
            }
            completion(error);
        }, std::make_shared<bool>(false));
    });
}

// A new file: nothing downloaded yet and no record of any class.
bool SyncSession::fillsEmptyStore() const
{
    auto store = m_store.lock();
    if (!store || store->isClosed() || downloadedVersion() != 0)
        return false;
    for (const ObjectSchema* schema : store->configuration().schema) {
        if (store->count(store::Query{schema, {}, {}, {}}) != 0)
            return false;
    }
    return true;
}

void SyncSession::start()
{
    m_started = true;
    scheduleSend();
    poll();
}

void SyncSession::scheduleSend()
{
    if (!m_started)
        return;
    if (m_sending) {
        m_sendAgain = true;
        return;
    }
    m_sending = true;
    m_sendAgain = false;
    sendQueue([this](std::optional<StoreError> error) {
        m_sending = false;
        if (error) {
            reportFailure("upload", *error);
            return retryLater(m_sendTimer, m_sendFailures);
        }
        m_sendFailures = 0;
        m_lastReported.clear();
        if (m_sendAgain)
            scheduleSend();
        else if (!m_uploadWaiters.empty() && !hasQueuedChanges())
            answerUploadWaiters(std::nullopt);
    });
}

void SyncSession::waitForUploadCompletion(int timeoutMs, std::function<void(std::optional<StoreError>)> completion)
{
    auto waiter = std::make_shared<UploadWaiter>();
    waiter->completion = std::move(completion);
    waiter->timer.setSingleShot(true);
    connect(&waiter->timer, &QTimer::timeout, this, [this, w = std::weak_ptr<UploadWaiter>(waiter), timeoutMs] {
        const auto waiter = w.lock();
        if (!waiter)
            return;
        std::erase(m_uploadWaiters, waiter);
        waiter->completion(StoreError(StoreError::Kind::Sync,
                                      QString("The sync service did not confirm the changes within %1 seconds")
                                          .arg((timeoutMs + 999) / 1000)));
    });
    if (timeoutMs >= 0)
        waiter->timer.start(timeoutMs);
    m_uploadWaiters.push_back(waiter);
    if (m_sending)
        return; // the end of this send answers
    if (!hasQueuedChanges())
        return answerUploadWaiters(std::nullopt);
    // Sends now rather than at the next retry.
    m_sendTimer.stop();
    scheduleSend();
}

// Always answered from the event loop, so a waiter never runs inside the call
// that queued it or inside a reply handler of this session.
void SyncSession::answerUploadWaiters(std::optional<StoreError> error)
{
    auto waiters = std::exchange(m_uploadWaiters, {});
    for (const auto& waiter : waiters) {
        waiter->timer.stop();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [waiter, error] { waiter->completion(error); }, Qt::QueuedConnection);
    }
}

void SyncSession::poll()
{
    if (!m_started || m_polling)
        return;
    m_polling = true;
    download(downloadedVersion(), kPollWaitSeconds, [this](std::optional<StoreError> error) {
        m_polling = false;
        if (error) {
            reportFailure("download", *error);
            return retryLater(m_pollTimer, m_pollFailures);
        }
        m_pollFailures = 0;
        poll();
    }, std::make_shared<bool>(false));
}

void SyncSession::retryLater(QTimer& timer, int& failures)
{
    // 1 s, 2 s, 4 s, 8 s, then every 10 s.
    const int delay = std::min(10000, 1000 << std::min(failures, 4));
    ++failures;
    timer.start(delay);
}

void SyncSession::reportFailure(const QString& what, const StoreError& error)
{
    const QString line = "Sync error (" + what + "): " + error.description();
    if (line == m_lastReported)
        return;
    m_lastReported = line;
    platform::Console::print(line);
}

} // namespace store
