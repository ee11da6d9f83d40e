#pragma once

#include "store/Store.h"

#include <QHash>
#include <QString>

#include <optional>
#include <tuple>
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
    // The synced store the record is a copy of (the sign-out brought it from
    // there); nothing for a record made here.
    std::optional<QString> copiedFrom(const store::ObjectSchema& schema, const store::Object& record) const;
    // Whether the local record is a copy from the synced store at `source` (not one made here).
    bool isCopyFrom(const store::ObjectSchema& schema, const store::Object& record, const QString& source) const;
    // Whether the local record is a copy from the synced store that nobody
    // edited since (no edit time recorded for it).
    bool isUnchangedCopy(const store::ObjectSchema& schema, const store::Object& record, const QString& source) const;
    // (class, primary key text) of every record that belongs to the synced
    // store, and of every copy from it that a sign-in moved into another's.
    QList<std::pair<QString, QString>> keysFrom(const QString& source) const;
    // The user who signed out last, whose records made signed out these are:
    // their synced store, or only their e-mail when their synced store never
    // opened (the cloud login failed). Nothing when nobody signed out since the
    // last sign-in.
    struct SignedOutUser
    {
        QString source; // empty: the synced store never opened
        QString email;
    };
    const std::optional<SignedOutUser>& signedOutUser() const { return m_signedOutUser; }

    // The writes, each inside a write on the local store.
    // The record, as stored there now, came from the synced store at `source`.
    void remember(const store::ObjectSchema& schema, const store::Object& record, const QString& source);
    // The record was made locally for the user of the synced store at `source`.
    void claim(const store::ObjectSchema& schema, const store::Object& record, const QString& source);
    // The copy from the synced store at `source` went into another user's
    // partition (it follows their record now): `source` no longer holds it.
    void movedAway(const store::ObjectSchema& schema, const store::Object& record, const QString& source);
    // The copy from the synced store at `source` follows another user's record
    // now: it is to be deleted there, and it is no longer a copy from it.
    void handedOn(const store::ObjectSchema& schema, const store::Object& record, const QString& source);
    // Forgets every record of the synced store.
    void forget(const QString& source);
    void setSignedOutUser(const std::optional<SignedOutUser>& user);

    // The primary key of a record as the ledger writes it (empty for none).
    static QString keyOf(const store::ObjectSchema& schema, const store::Object& record);
    // The value of a primary key as the ledger wrote it; nothing for a key of
    // another type than an object id (the record types here have only those).
    static std::optional<store::Value> keyValue(const store::ObjectSchema& schema, const QString& text);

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
    QList<std::tuple<QString, QString, QString>> m_movedAway; // class, key, source
    std::optional<SignedOutUser> m_signedOutUser;
};
