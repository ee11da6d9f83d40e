#pragma once

#include "store/Store.h"

#include <QString>

// Remembers, inside the local file, which records the sign-out copied back from
// a synced store and what they held at that moment. The next sign-in, whoever
// it is, leaves such a record to the partition it came from unless it was
// changed locally since; so one user's records never reach another user's
// partition, and a stale copy never overwrites edits or undoes deletions made
// on another computer meanwhile.
class CloudCopyLedger
{
public:
    explicit CloudCopyLedger(store::Store& local) : m_local(local) {}

    // Inside a write on the local store: the record, as stored there now, came
    // from the synced store at `source`.
    void remember(const store::ObjectSchema& schema, const store::Object& record, const QString& source);
    // Whether the local record is a copy from a synced store that nobody changed since.
    bool isUnchangedCopy(const store::ObjectSchema& schema, const store::Object& record) const;
    // Inside a write on the local store: forgets every record.
    void clear();

private:
    bool exists() const;

    store::Store& m_local;
};
