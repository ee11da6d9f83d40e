/*
 * Keeps the latest version and history id heard in the store's sync state: check reads them for a
 * request, heard moves them forward, and startOver clears them.
 */
#include "store/ServiceHistory.h"

#include "platform/Console.h"
#include "store/Store.h"
#include "store/SyncQueue.h"
#include "store/SyncState.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace store {

SyncTransport::Query ServiceHistory::check(Store& store)
{
    const QString id = SyncState::text(store, "history");
    if (!id.isEmpty())
        return {{"known", QString::number(SyncState::number(store, "known"))}, {"history", id}};
    // After startOver both the id and this version are cleared, so the request names nothing.
    if (const qint64 version = SyncState::number(store, "version"); version > 0)
        return {{"known", QString::number(version)}};
    return {};
}

void ServiceHistory::heard(Store& store, qint64 version, const QString& id)
{
    // With 40 known, an answer at 39 is ignored; one at 40 still replaces the id.
    if (id.isEmpty() || version < SyncState::number(store, "known"))
        return;
    const auto remember = [&] {
        SyncState::setNumber(store, "known", version);
        SyncState::setText(store, "history", id);
    };
    // Inside a running write both values commit or roll back with it.
    if (store.isInWriteTransaction())
        remember();
    else
        store.write(remember);
}

bool ServiceHistory::wentBack(const QByteArray& answer)
{
    // An answer that is not JSON gives a null document, hence false.
    const QJsonDocument doc = QJsonDocument::fromJson(answer);
    return doc.isObject() && doc.object().value("error_code").toString() == QLatin1String("HistoryChanged");
}

void ServiceHistory::startOver(Store& store)
{
    store.write([&] {
        SyncQueue::queueSentAgain(store);
        SyncState::setNumber(store, "version", 0);
        // Left high, this would make heard ignore the service's lower new versions.
        SyncState::setNumber(store, "known", 0);
        SyncState::setText(store, "history", QString());
    });
    platform::Console::print("Sync: the sync service went back to an earlier copy of its data; sending again what it "
                             "may have lost and downloading everything again");
}

} // namespace store
