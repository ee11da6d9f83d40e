#pragma once

#include "store/Store.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

// Notes that the steps of a sign-in, a sign-out and an account deletion keep in
// the files while they are under way. Each of these steps writes to two places
// that cannot commit together (the local file and a partition's file, or a
// file and the hosted service's remembered user); the notes let the next start
// tell how far a step got and finish it. Every write below runs inside the
// caller's write transaction on the store given.

// A sign-in's copy from the local file into a partition: the local file notes
// that the copy begins; the copy's write into the partition's file keeps, in
// the same transaction, what it carried (each record as it stood in the local
// file); the local file's half of the copy removes the records and the note. A
// note left in the local file whose partition holds a copy of the same id means
// that the local half never ran; without such a copy, nothing was carried.
class SignInCopyJournal
{
public:
    struct Carried
    {
        QString className;
        QJsonObject record;  // as it stood in the local file
        QString movedFrom;   // the other user's partition it was a copy from; empty for none
        QString newKey;      // the key it entered the partition under when it changed user; empty for its own
    };
    struct Copy
    {
        std::int64_t editClock = 0; // the local edit clock when the copy was made
        QList<Carried> carried;
    };

    // Local file: a copy into the partition at `source` begins; answers its id.
    static QString begin(store::Store& local, const QString& source);
    // Local file: the copy into `source` has ended (or never carried anything).
    static void end(store::Store& local, const QString& source);
    // Local file: the copies begun that have not ended, as (source, id).
    static QList<std::pair<QString, QString>> unfinished(store::Store& local);

    // Partition's file: what the copy of that id carried, replacing an earlier copy's note.
    static void write(store::Store& synced, const QString& id, const Copy& copy);
    // Partition's file: the copy of that id, if it is the one kept there.
    static std::optional<Copy> read(store::Store& synced, const QString& id);
    static void clear(store::Store& synced);
    // The partition's note of a copy whose local half has run, in a write of
    // its own: without the local note it is never read again, so a failure to
    // clear it is only printed (it costs its room).
    static void clearAfterCopy(store::Store& synced);
};

// Local file: a sign-out whose records are copied back while the hosted
// service may still remember the user. Cleared once the local store is in use
// again; a note found at start means the sign-out is to be finished.
class PendingSignOut
{
public:
    static void note(store::Store& local, const QString& email);
    static std::optional<QString> email(store::Store& local);
    static void clear(store::Store& local);
};

// Partition's file: the account's records were deleted here, in the same
// transaction as this note; until the service has the deletion and the user is
// signed out, the partition gets nothing more from this computer (no copy at
// sign-in, no new settings record).
class PendingAccountDeletion
{
public:
    static void mark(store::Store& synced);
    static bool isPending(store::Store& synced);
    static void clear(store::Store& synced);
};
