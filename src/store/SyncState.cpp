/*
 * Keeps small named values in one table of the store's own file, so they last as long as the
 * records they describe. createTable has to run before the other methods, which query the table
 * directly. Numbers and texts share one text column, and a write replaces the row of that name.
 */
#include "store/SyncState.h"

#include "store/Store.h"

#include <QUuid>

namespace store {

void SyncState::createTable(Store& store)
{
    store.executeRaw("CREATE TABLE IF NOT EXISTS \"__sync_state\" (name TEXT PRIMARY KEY, value TEXT)");
}

// A stored text that is not a number also reads as 0, the same as a missing row.
qint64 SyncState::number(Store& store, const char* name)
{
    const auto rows = store.selectRaw("SELECT value FROM \"__sync_state\" WHERE name = ?", {QString::fromLatin1(name)});
    return rows.isEmpty() ? 0 : rows.first().first().toLongLong();
}

void SyncState::setNumber(Store& store, const char* name, qint64 value)
{
    store.executeRaw("INSERT INTO \"__sync_state\" (name, value) VALUES (?, ?)"
                     " ON CONFLICT (name) DO UPDATE SET value = excluded.value",
                     {QString::fromLatin1(name), QString::number(value)});
}

QString SyncState::text(Store& store, const char* name)
{
    const auto rows = store.selectRaw("SELECT value FROM \"__sync_state\" WHERE name = ?", {QString::fromLatin1(name)});
    return rows.isEmpty() ? QString() : rows.first().first().toString();
}

void SyncState::setText(Store& store, const char* name, const QString& value)
{
    store.executeRaw("INSERT INTO \"__sync_state\" (name, value) VALUES (?, ?)"
                     " ON CONFLICT (name) DO UPDATE SET value = excluded.value",
                     {QString::fromLatin1(name), value});
}

// The id is written before it is returned, so later calls give the same one and this file's stamps
// stay comparable under one client.
QString SyncState::clientId(Store& store)
{
    const auto client = store.selectRaw("SELECT value FROM \"__sync_state\" WHERE name = 'client'");
    if (!client.isEmpty())
        return client.first().first().toString();
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    store.executeRaw("INSERT INTO \"__sync_state\" (name, value) VALUES ('client', ?)", {id});
    return id;
}

} // namespace store
