#pragma once

#include "store/SyncTransport.h"

#include <QByteArray>
#include <QString>

namespace store {

class Store;

// Whether the service still holds what a partition's file heard from it. The
// service may be put back to an earlier copy of its data (a backup): what it
// acknowledged since is gone, and it numbers its next changes as it did
// before, so the version of the file says nothing. The file keeps the latest
// version heard from the service (an acknowledgement's or a page's) with the
// id of the history it came from; every request names them, and the service
// answers "HistoryChanged" when it no longer holds them. The file then starts
// over: what it sent goes again, and everything is downloaded again.
class ServiceHistory
{
public:
    // The request's `known` and `history`. A file from before histories names
    // its downloaded version alone (so a service gone back below it still
    // tells); a new one, nothing.
    static SyncTransport::Query check(Store& store);
    // An answer at `version` of the history `id` (empty: the service names none).
    static void heard(Store& store, qint64 version, const QString& id);
    // Whether a refusal says the service no longer holds what the file heard.
    static bool wentBack(const QByteArray& answer);
    // In one write: every change the service acknowledged and may have lost is
    // queued again (pending again, so a download does not undo it meanwhile),
    // and the downloads start from the beginning. Prints why.
    static void startOver(Store& store);
};

} // namespace store
