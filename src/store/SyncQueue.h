#pragma once

#include "store/Store.h"

#include <QByteArray>
#include <QString>

#include <variant>
#include <vector>

namespace store {

struct SyncRefusal;

// The partition file's queue of local changes for the service
// (`__sync_queue`), with the pending marks SyncRules keeps for them
// (`__sync_pending`). Changes are queued inside the commit that makes them,
// read in uploads of bounded size, set aside when the service refuses them by
// name, and leave once acknowledged. What the service acknowledged is kept as
// sent (`__sync_sent`) until a later change of its record covers it, so that
// it can go again should the service lose it (put back to an earlier copy).
class SyncQueue
{
public:
    explicit SyncQueue(Store& store) : m_store(store) {}

    static void createTables(Store& store);

    // Inside the committing transaction: queues the commit's changes, stamped
    // by the file's clock.
    void enqueue(const CommitInfo& info);

    int size() const;
    // Cheap however long the queue.
    bool isEmpty() const;

    // The oldest changes, as many as fit one upload, with the queue's seq of each.
    struct Upload
    {
        QByteArray body;
        std::vector<qint64> seqs;
    };
    // The oldest change, too large for any upload on its own.
    struct Oversized
    {
        qint64 seq = 0;
        QByteArray change;
    };
    // Nothing when the queue is empty.
    std::variant<std::monostate, Upload, Oversized> next(const QString& clientId) const;

    // The refused change leaves the queue, whole or by the field at fault (its
    // pending mark no longer keeps that field).
    void setAside(qint64 seq, const SyncRefusal& refusal);
    // The service merged the queue up to `lastSeq` into versions up to
    // `version`: those changes leave the queue; their pending marks stay until
    // the downloads (now at `downloaded`) reach that version.
    void acknowledge(qint64 lastSeq, qint64 version, qint64 downloaded);
    // Inside a write: the marks no longer pending, acknowledged in a version the
    // downloads have reached.
    static void forgetMerged(Store& store, qint64 downloaded);
    // Inside a write: every change kept as sent is queued again, before what
    // waits to be sent, each pending again (as at its commit).
    static void queueSentAgain(Store& store);

private:
    void keepSent(qint64 lastSeq);

    Store& m_store;
};

} // namespace store
