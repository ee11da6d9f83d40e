#include "store/SyncQueue.h"

#include "store/JsonReader.h"
#include "store/JsonWriter.h"
#include "store/RecordJson.h"
#include "store/SyncRefusal.h"
#include "store/SyncRules.h"
#include "store/SyncState.h"

#include <QDateTime>
#include <QJsonDocument>

namespace store {

namespace {

// Changes and bytes per upload: few round trips for a large queue, and small
// enough that one upload stays well within the service's limits and time-outs.
constexpr int kBatch = 5000;
constexpr qsizetype kBatchBytes = 4 * 1024 * 1024;
// The most the service takes in one upload (docs/sync-protocol.md).
constexpr qsizetype kServiceUploadBytes = 8 * 1024 * 1024;

void writeKey(JsonWriter& json, const Value& key)
{
    if (key.holds<ObjectId>())
        json.string(key.get<ObjectId>().toString());
    else
        json.null();
}

// The names of the fields of a mask, as a JSON list.
void writeFieldNames(JsonWriter& json, const ObjectSchema& schema, FieldMask fields)
{
    json.beginArray();
    for (std::size_t i = 0; i < schema.properties().size(); ++i) {
        if (fields & (FieldMask(1) << i))
            json.string(schema.properties()[i].name);
    }
    json.endArray();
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

} // namespace

void SyncQueue::createTables(Store& store)
{
    store.executeRaw("CREATE TABLE IF NOT EXISTS \"__sync_queue\" (seq INTEGER PRIMARY KEY AUTOINCREMENT,"
                     " class TEXT NOT NULL, key TEXT NOT NULL, change TEXT NOT NULL)");
    // The local changes that SyncRules keeps pending, with the version that
    // acknowledged each once uploaded.
    store.executeRaw("CREATE TABLE IF NOT EXISTS \"__sync_pending\" (seq INTEGER PRIMARY KEY, class TEXT NOT NULL,"
                     " key TEXT NOT NULL, fields TEXT, time INTEGER NOT NULL, acked INTEGER)");
    store.executeRaw("CREATE INDEX IF NOT EXISTS \"__sync_pending_key\" ON \"__sync_pending\" (key)");
    // Acknowledged changes under their queue's seq, with what covering them needs at hand.
    store.executeRaw("CREATE TABLE IF NOT EXISTS \"__sync_sent\" (seq INTEGER PRIMARY KEY, class TEXT NOT NULL,"
                     " key TEXT NOT NULL, change TEXT NOT NULL, op TEXT, fields TEXT, time INTEGER)");
    store.executeRaw("CREATE INDEX IF NOT EXISTS \"__sync_sent_record\" ON \"__sync_sent\" (class, key)");
}

int SyncQueue::size() const
{
    return m_store.selectRaw("SELECT count(*) FROM \"__sync_queue\"").first().first().toInt();
}

bool SyncQueue::isEmpty() const
{
    return !m_store.selectRaw("SELECT EXISTS (SELECT 1 FROM \"__sync_queue\")").first().first().toBool();
}

// The changes of one class are queued by one statement, however many they are
// (deleting an account queues every record of the user). A record added goes
// whole; a record changed names the fields that changed, so that the service
// merges them with other computers' changes field by field.
void SyncQueue::enqueue(const CommitInfo& info)
{
    Store& store = m_store;
    const qint64 time = SyncRules::changeTime(QDateTime::currentMSecsSinceEpoch(), SyncState::number(store, "time"),
                                              SyncState::number(store, "received"));
    // The clock keeps the latest stamp sent: an edit carried at its own time
    // may be later than this commit (made while the clock ran ahead), and every
    // later commit must still be stamped after it.
    qint64 latest = time;
    using LocalChange = SyncRules::LocalChange;
    auto queue = [&](const QString& cls, const QByteArray& changes, LocalChange kind) {
        const bool pending = SyncRules::keptPending(kind);
        const qint64 before = pending
            ? store.selectRaw("SELECT ifnull(max(seq), 0) FROM \"__sync_queue\"").first().first().toLongLong() : 0;
        store.executeRaw("INSERT INTO \"__sync_queue\" (class, key, change)"
                         " SELECT ?1, ifnull(json_extract(value, '$.key'), ''), value FROM json_each(?2)",
                         {cls, changes});
        if (!pending)
            return;
        // Each change's own time: an edit made signed out keeps the time it was made.
        if (kind == LocalChange::Deleted)
            store.executeRaw("INSERT INTO \"__sync_pending\" (seq, class, key, time)"
                             " SELECT seq, class, key, json_extract(change, '$.time') FROM \"__sync_queue\""
                             " WHERE seq > ?",
                             {before});
        else
            store.executeRaw("INSERT INTO \"__sync_pending\" (seq, class, key, fields, time)"
                             " SELECT seq, class, key, json_extract(change, '$.fields'), json_extract(change, '$.time')"
                             " FROM \"__sync_queue\" WHERE seq > ?",
                             {before});
    };
    for (const auto& [cls, keys] : info.deletedKeys) {
        JsonWriter changes;
        changes.reserve(qsizetype(keys.size()) * (cls.size() + 90));
        changes.beginArray();
        for (const Value& key : keys) {
            changes.beginObject().member("class", cls).member("op", "delete").member("time", time).key("key");
            writeKey(changes, key);
            changes.endObject();
        }
        changes.endArray();
        queue(cls, changes.text(), LocalChange::Deleted);
    }
    static const std::map<std::int64_t, FieldMask> noneChanged;
    static const std::map<std::int64_t, std::vector<std::pair<FieldMask, std::int64_t>>> noneStamped;
    for (const auto& [cls, rows] : info.upsertedRows) {
        const ObjectSchema* schema = store.schemaFor(cls);
        if (!schema)
            continue;
        const auto changedOfClass = info.changedFields.find(cls);
        const auto& changed = changedOfClass == info.changedFields.end() ? noneChanged : changedOfClass->second;
        const auto stampedOfClass = info.editTimes.find(cls);
        const auto& stamped = stampedOfClass == info.editTimes.end() ? noneStamped : stampedOfClass->second;
        JsonWriter added, edited;
        added.beginArray();
        edited.beginArray();
        bool anyAdded = false, anyEdited = false;
        for (std::int64_t row : rows) {
            auto record = schema->makeObject();
            if (!store.loadObject(*schema, row, *record))
                continue; // added and deleted in one transaction
            const Value key = schema->primaryKey() ? schema->primaryKey()->get(*record) : Value();
            const QByteArray recordJson = QJsonDocument(recordToJson(*schema, *record)).toJson(QJsonDocument::Compact);
            const auto append = [&](JsonWriter& changes, qint64 at, std::optional<FieldMask> fields) {
                changes.beginObject().member("class", cls).member("op", "upsert").member("time", at).key("key");
                writeKey(changes, key);
                if (fields)
                    writeFieldNames(changes.key("fields"), *schema, *fields);
                changes.key("record").raw(recordJson).endObject();
            };
            const auto fields = changed.find(row);
            if (fields == changed.end()) {
                append(added, time, std::nullopt);
                anyAdded = true;
                continue;
            }
            // Fields edited earlier go as changes of their own, each at its time.
            FieldMask rest = fields->second;
            if (const auto times = stamped.find(row); times != stamped.end()) {
                for (const auto& [mask, at] : times->second) {
                    if (const FieldMask mine = mask & rest) {
                        append(edited, at, mine);
                        rest &= ~mine;
                        latest = std::max<qint64>(latest, at);
                    }
                }
            }
            if (rest || !fields->second)
                append(edited, time, rest);
            anyEdited = true;
        }
        if (anyAdded)
            queue(cls, added.endArray().text(), LocalChange::Added);
        if (anyEdited)
            queue(cls, edited.endArray().text(), LocalChange::Edited);
    }
    SyncState::setNumber(store, "time", latest);
}

// The queued changes are JSON already: they are sent as they are, as many as
// fit the upload's bytes (the first one always goes).
std::variant<std::monostate, SyncQueue::Upload, SyncQueue::Oversized> SyncQueue::next(const QString& clientId) const
{
    const auto rows = m_store.selectRaw(QString("SELECT seq, change FROM \"__sync_queue\" ORDER BY seq LIMIT %1").arg(kBatch));
    if (rows.isEmpty())
        return std::monostate();
    JsonWriter body;
    body.beginObject().member("client", clientId).key("changes").beginArray();
    Upload upload;
    for (const auto& row : rows) {
        QByteArray change = row[1].toString().toUtf8();
        // A damaged entry goes as an empty change, which the service refuses with its reason.
        if (!isJsonObject(change))
            change = "{}";
        if (!upload.seqs.empty() && body.size() + change.size() + 3 > kBatchBytes)
            break;
        // Alone beyond what the service takes in one upload: it would be refused for ever.
        if (upload.seqs.empty() && body.size() + change.size() + 2 > kServiceUploadBytes)
            return Oversized{row[0].toLongLong(), change};
        body.raw(change);
        upload.seqs.push_back(row[0].toLongLong());
    }
    upload.body = body.endArray().endObject().take();
    return upload;
}

void SyncQueue::setAside(qint64 seq, const SyncRefusal& refusal)
{
    m_store.write([&] {
        const auto rows = m_store.selectRaw("SELECT class, change FROM \"__sync_queue\" WHERE seq = ?", {seq});
        if (rows.isEmpty())
            return;
        const auto mended = refusal.mended(rows.first()[1].toString().toUtf8(), m_store.schemaFor(rows.first()[0].toString()));
        if (!mended) {
            m_store.executeRaw("DELETE FROM \"__sync_queue\" WHERE seq = ?", {seq});
            m_store.executeRaw("DELETE FROM \"__sync_pending\" WHERE seq = ?", {seq});
            return;
        }
        m_store.executeRaw("UPDATE \"__sync_queue\" SET change = ? WHERE seq = ?", {QString::fromUtf8(*mended), seq});
        m_store.executeRaw("UPDATE \"__sync_pending\" SET fields = (SELECT json_group_array(value) FROM"
                           " json_each(fields) WHERE value <> ?) WHERE seq = ? AND fields IS NOT NULL",
                           {refusal.field, seq});
    });
}

void SyncQueue::acknowledge(qint64 lastSeq, qint64 version, qint64 downloaded)
{
    const auto forget = [&] {
        keepSent(lastSeq);
        m_store.executeRaw("DELETE FROM \"__sync_queue\" WHERE seq <= ?", {lastSeq});
        m_store.executeRaw("UPDATE \"__sync_pending\" SET acked = ? WHERE seq <= ? AND acked IS NULL", {version, lastSeq});
        forgetMerged(m_store, downloaded);
    };
    if (m_store.isInWriteTransaction())
        forget();
    else
        m_store.write(forget);
}

// The acknowledged changes are kept as sent. Of a record's sent changes, one
// that a later one covers goes: a deletion of a keyed record covers all before
// it (deletes win); an upsert covers an earlier upsert, not later stamped,
// whose fields it all names (one that names none names every field). What is
// left, sent again in order, gives the service what the whole would.
void SyncQueue::keepSent(qint64 lastSeq)
{
    const qint64 first = m_store.selectRaw("SELECT ifnull(min(seq), 0) FROM \"__sync_queue\"").first().first().toLongLong();
    m_store.executeRaw("INSERT OR REPLACE INTO \"__sync_sent\" (seq, class, key, change, op, fields, time)"
                       " SELECT seq, class, key, change, json_extract(change, '$.op'), json_extract(change, '$.fields'),"
                       " json_extract(change, '$.time') FROM \"__sync_queue\" WHERE seq <= ? AND json_valid(change)",
                       {lastSeq});
    m_store.executeRaw(
        "DELETE FROM \"__sync_sent\" WHERE seq IN (SELECT o.seq FROM \"__sync_sent\" AS n"
        " JOIN \"__sync_sent\" AS o ON o.class = n.class AND o.key = n.key AND o.seq < n.seq"
        " WHERE n.seq BETWEEN ? AND ? AND ((n.op = 'delete' AND n.key <> '')"
        " OR (n.op = 'upsert' AND o.op = 'upsert' AND n.time >= o.time AND (n.fields IS NULL"
        " OR (o.fields IS NOT NULL AND NOT EXISTS (SELECT 1 FROM json_each(o.fields) AS f"
        " WHERE f.value NOT IN (SELECT value FROM json_each(n.fields))))))))",
        {first, lastSeq});
}

void SyncQueue::queueSentAgain(Store& store)
{
    // The marks of acknowledged changes name versions the service no longer holds.
    store.executeRaw("DELETE FROM \"__sync_pending\" WHERE acked IS NOT NULL");
    store.executeRaw("INSERT OR REPLACE INTO \"__sync_pending\" (seq, class, key, fields, time)"
                     " SELECT seq, class, key, fields, time FROM \"__sync_sent\""
                     " WHERE op = 'delete' OR fields IS NOT NULL");
    store.executeRaw("INSERT OR REPLACE INTO \"__sync_queue\" (seq, class, key, change)"
                     " SELECT seq, class, key, change FROM \"__sync_sent\"");
    store.executeRaw("DELETE FROM \"__sync_sent\"");
}

void SyncQueue::forgetMerged(Store& store, qint64 downloaded)
{
    store.executeRaw("DELETE FROM \"__sync_pending\" WHERE acked <= ?", {downloaded});
}

} // namespace store
