#pragma once

#include "store/ObjectId.h"
#include "store/Store.h"

#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

// A record handed over from one user's partition to another's (it was copied
// here from the old owner's partition and now follows one of the new owner's
// records) enters the new partition under a new key and leaves the old one.
// The old partition may have changed it meanwhile on another computer; this
// computer learns of that only when the old owner next signs in here, and
// carries it to the new owner at their next sign-in here. These notes, kept in
// the local file, hold what is needed in between. Every write runs inside the
// caller's write on the local file.
class HandOvers
{
public:
    // A record handed over: as it left the local file, and which of its fields
    // had been edited here (those keep the value they were handed over with).
    struct Note
    {
        QString className;
        QString oldKey;
        QString from; // the old owner's partition file
        QString newKey;
        QString to;   // the new owner's partition file
        QJsonObject handed;
        QStringList editedHere;
    };
    // What the old partition did to a handed-over record since this computer
    // last saw it, waiting for the new owner's next sign-in here: a deletion,
    // or the fields it set, seen here at `time` (by the local edit clock).
    struct FollowUp
    {
        QString className;
        QString key; // the record's key in the new owner's partition
        QString to;
        bool deletion = false;
        QJsonObject values;
        std::int64_t time = 0;
    };

    explicit HandOvers(store::Store& local) : m_local(local) {}

    void noteHandedOver(const Note& note);
    QList<Note> handedOverFrom(const QString& from) const;
    void forgetHandedOverFrom(const QString& from);

    // A copy that left its partition at its old owner's sign-in here, still
    // here until its new owner signs in: it then takes a new key as well.
    void noteLeft(const QString& className, const QString& key);
    QSet<std::pair<QString, QString>> left() const;
    void forgetLeft(const QSet<std::pair<QString, QString>>& records);

    void noteFollowUp(const FollowUp& followUp);
    QList<FollowUp> followUpsFor(const QString& to) const;
    void forgetFollowUpsFor(const QString& to);

    // The key a record takes in the partition of `partitionValue`: made from
    // its old key, so that two computers handing the same record to the same
    // user give it the same key there (one record, not two), and a record that
    // comes back into a partition it left takes a key that partition never held.
    static store::ObjectId newKey(const QString& oldKey, const QString& partitionValue);

    // Whether a change of the field in the old partition follows the record:
    // keys, owners and references to the old owner's records never do.
    static bool follows(const store::Property& property);

    // What the old partition did to the record since it was handed over
    // (`held` as that partition holds it now, or nothing once deleted there):
    // nothing when it changed no field that follows and was not edited here.
    static std::optional<FollowUp> whatChanged(const store::ObjectSchema& schema, const QJsonObject& seen,
                                               const QStringList& editedHere, const store::Object* held);

private:
    void createTables();

    store::Store& m_local;
};
