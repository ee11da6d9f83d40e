#pragma once

#include "store/Store.h"

#include <QHash>
#include <QString>

#include <optional>
#include <utility>

// Remembers, inside the local file, whose local records are: which ones the
// sign-out copied back from a synced store (and what they held at that moment),
// which ones were made signed out for a user, and whose signed-out session the
// file continues. A synced store is named by its file, which is one user's
// partition. So one user's records never reach another user's partition, and a
// stale copy never overwrites edits or undoes deletions made on another
// computer meanwhile.
class CloudCopyLedger
{
public:
    // Reads what the file remembers; the writes below keep it current.
    explicit CloudCopyLedger(store::Store& local);

    // The synced store the record belongs to (copied from it or made for its
    // user); nothing for a record the ledger does not know.
    std::optional<QString> sourceOf(const store::ObjectSchema& schema, const store::Object& record) const;
    // Whether the local record is a copy from the synced store at `source` (not one made here).
    bool isCopyFrom(const store::ObjectSchema& schema, const store::Object& record, const QString& source) const;
    // Whether the local record is a copy from a synced store that nobody changed since.
    bool isUnchangedCopy(const store::ObjectSchema& schema, const store::Object& record) const;
    // (class, primary key text) of every record that belongs to the synced store.
    QList<std::pair<QString, QString>> keysFrom(const QString& source) const;
    // The synced store of the user who signed out last, whose records made
    // signed out these are; nothing when nobody signed out since the last sign-in.
    const std::optional<QString>& signedOutSource() const { return m_signedOutSource; }

    // The writes, each inside a write on the local store.
    // The record, as stored there now, came from the synced store at `source`.
    void remember(const store::ObjectSchema& schema, const store::Object& record, const QString& source);
    // The record was made locally for the user of the synced store at `source`.
    void claim(const store::ObjectSchema& schema, const store::Object& record, const QString& source);
    // Forgets every record of the synced store.
    void forget(const QString& source);
    void setSignedOutSource(const std::optional<QString>& source);

    // The primary key of a record as the ledger writes it (empty for none).
    static QString keyOf(const store::ObjectSchema& schema, const store::Object& record);

private:
    struct Entry
    {
        QString source;
        QString fingerprint; // empty for a record made locally: it always counts as changed
    };
    void put(const store::ObjectSchema& schema, const store::Object& record, const Entry& entry);
    void createTables();

    store::Store& m_local;
    QHash<std::pair<QString, QString>, Entry> m_entries;
    std::optional<QString> m_signedOutSource;
};
