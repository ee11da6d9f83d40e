#include "store/SyncDownload.h"

#include "platform/Console.h"
#include "store/ServiceHistory.h"
#include "store/SyncQueue.h"
#include "store/SyncState.h"
#include "store/SyncTransport.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

namespace store {

namespace {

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

SyncDownload::SyncDownload(std::weak_ptr<Store> store, SyncTransport& transport, QString partition,
                           std::string clientId)
    : m_store(std::move(store)), m_transport(transport), m_partition(std::move(partition)),
      m_clientId(std::move(clientId))
{
}

void SyncDownload::fetch(qint64 since, int waitSeconds, Done done)
{
    fetchPage(since, waitSeconds, std::move(done), std::make_shared<bool>(false));
}

void SyncDownload::fetchPage(qint64 since, int waitSeconds, Done done, std::shared_ptr<bool> stopped)
{
    SyncTransport::Query check;
    if (auto store = m_store.lock(); store && !store->isClosed())
        check = ServiceHistory::check(*store);
    SyncTransport::Query query{
        {"partition", m_partition}, {"since", QString::number(since)}, {"wait", QString::number(waitSeconds)}};
    query.append(check);
    m_transport.request(
        "GET", "/changes", query, {},
        [this, done, stopped, check, waitSeconds](std::optional<QByteArray> answer, std::optional<StoreError> error) {
            if (*stopped)
                return; // an earlier page failed and was answered
            auto fail = [&](const StoreError& e) {
                *stopped = true;
                done(e);
            };
            auto store = m_store.lock();
            if (error && answer && ServiceHistory::wentBack(*answer) && store && !store->isClosed()) {
                // Pages still under way belong to the history that is gone.
                *stopped = true;
                try {
                    // Once only: a request sent before the file started over is answered so too.
                    if (ServiceHistory::check(*store) == check) {
                        ServiceHistory::startOver(*store);
                        if (m_startedOver)
                            m_startedOver();
                    }
                } catch (const StoreError& e) {
                    return done(e);
                }
                return fetchPage(SyncState::number(*store, "version"), waitSeconds, done, std::make_shared<bool>(false));
            }
            if (error)
                return fail(*error);
            if (!store || store->isClosed())
                return fail(StoreError(StoreError::Kind::Sync, "The synced store is closed"));
            // A large partition comes in pages. The next one is asked for
            // before this one is read and applied, so the service prepares
            // and sends it meanwhile; pages are still applied in order, each
            // in the answer that brought it.
            const std::optional<qint64> next = DownloadPage::nextPageSince(*answer);
            if (next)
                fetchPage(*next, 0, done, stopped);
            std::optional<DownloadPage> page;
            try {
                page = DownloadPage::read(std::move(*answer), store->configuration().schema);
            } catch (const StoreError& e) {
                return fail(e);
            }
            if (next && (!page->more() || page->version() != *next))
                return fail(StoreError(StoreError::Kind::Sync, "The sync service sent a page whose head and whole disagree"));
            if (!next && page->more())
                fetchPage(page->version(), 0, done, stopped);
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
void SyncDownload::apply(const DownloadPage& page)
{
    auto store = m_store.lock();
    if (!store || store->isClosed())
        throw StoreError(StoreError::Kind::Sync, "The synced store is closed");
    // A change that does not fit its class is reported and skipped; the rest still apply.
    for (const QString& line : page.skipped())
        platform::Console::print(line);
    if (page.received() == 0 && page.version() <= SyncState::number(*store, "version"))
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
        const qint64 version = std::max<qint64>(page.version(), SyncState::number(*store, "version"));
        SyncState::setNumber(*store, "version", version);
        // What this computer has seen: its next edits are stamped later.
        const qint64 received = SyncRules::receivedTime(page.latestTime(), QDateTime::currentMSecsSinceEpoch());
        if (received > SyncState::number(*store, "received"))
            SyncState::setNumber(*store, "received", received);
        ServiceHistory::heard(*store, page.version(), page.history());
        SyncQueue::forgetMerged(*store, version);
    }, page.more() || m_fillingEmptyStore);
}

// The pending local changes of the records a page brings, by class and key.
SyncDownload::PendingChanges SyncDownload::pendingChanges(Store& store, const DownloadPage& page) const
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
    // A change acknowledged at a version this page reaches is in the page already.
    const auto rows = store.selectRaw("SELECT p.class, p.key, p.fields, p.time FROM json_each(?) AS k"
                                      " JOIN \"__sync_pending\" AS p ON p.key = k.value"
                                      " WHERE p.acked IS NULL OR p.acked > ? ORDER BY p.seq",
                                      {QJsonDocument(keys).toJson(QJsonDocument::Compact), qint64(page.version())});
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
void SyncDownload::applyOverPending(Store& store, const DownloadPage& page, const DownloadPage::Change& change,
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
            mine->second, m_clientId, [&](std::size_t field) { return page.stamp(change, r, field); });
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

} // namespace store
