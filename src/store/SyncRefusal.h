#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace store {

class ObjectSchema;

// A queued change the sync service refused by name (docs/sync-protocol.md,
// "Upload"): the client sets it aside and sends the rest, so one refused change
// never holds back the queue. A change refused for one field goes again without
// that field, which then takes the service's value; a change refused as a whole
// leaves the queue.
struct SyncRefusal
{
    qsizetype index = 0; // in the upload
    QString className;
    QString key;
    QString field; // empty: the change as a whole
    QString reason;

    // The refusal a 400 answer names; nothing when it names no change.
    static std::optional<SyncRefusal> fromAnswer(const QByteArray& body);
    // A change too large for any upload, refused here before it is sent: its
    // largest field is the one at fault.
    static SyncRefusal tooLarge(const QByteArray& change);

    // The change without the refused field, in its record and in the fields it
    // names (a change naming none named every field of its class, so it names
    // the others now). Nothing when the change goes as a whole or is unreadable.
    std::optional<QByteArray> mended(const QByteArray& change, const ObjectSchema* schema) const;

    // The one line that says what was set aside.
    QString line() const;
};

} // namespace store
