#pragma once

#include <QString>

namespace store {

class Store;

// What a partition's file keeps about its sync, in `__sync_state`: the version
// its downloads reached (`version`), the clock's latest stamp sent (`time`)
// and received (`received`), the file's client id (`client`), and the latest
// version heard from the service with the id of its history (`known`,
// `history`; see ServiceHistory). Other
// programs and tests read and set these rows: their names and meaning stay.
class SyncState
{
public:
    static void createTable(Store& store);
    // A number of the state; 0 when the file has none.
    static qint64 number(Store& store, const char* name);
    static void setNumber(Store& store, const char* name, qint64 value);
    // A text of the state; empty when the file has none.
    static QString text(Store& store, const char* name);
    static void setText(Store& store, const char* name, const QString& value);
    // The file's client id, made and kept on first use.
    static QString clientId(Store& store);
};

} // namespace store
