#pragma once

#include "store/Store.h"

#include <QSet>
#include <QString>

#include <map>

// When each field of a local record was last edited here, kept in the local
// file. A sign-in then carries into the partition only the fields of a copy
// that were edited signed out, each at the time it was edited, so that fields
// edited on another computer meanwhile keep their values and a later edit of
// the same field there still wins.
class LocalEditTimes
{
public:
    explicit LocalEditTimes(store::Store& local) : m_local(local) {}

    // Records every field the program's own commits change in the local file
    // (writes from elsewhere, such as the copies of a sign-out, are not edits).
    static void attach(store::Store& local);

    // Field name to edit time of the record of that class and key text.
    std::map<QString, std::int64_t> of(const QString& className, const QString& key) const;
    // Whether the record has been edited here since it was copied here.
    bool anyOf(const QString& className, const QString& key) const;
    // Forgets the edits of records a sign-out just overwrote with their
    // partition's copies (class and key text of each).
    void forget(const QSet<std::pair<QString, QString>>& records);
    // The time of the latest edit recorded here (this computer's clock, not
    // raised by any partition's floor): every later edit is recorded after it.
    std::int64_t lastTime() const { return number("time"); }
    // Forgets the record's edit times up to `time` (edits a sign-in has carried already).
    void forgetUpTo(const QString& className, const QString& key, std::int64_t time);
    // The record's edit times follow it to a new key.
    void moveTo(const QString& className, const QString& key, const QString& newKey);

    // The partition of the synced store at `source` had made or received
    // stamps up to `time` when its records were copied here. Edits of that
    // user's records made here since are later than that when they reach the
    // partition (`carriedTime`); other users' records are not raised by it.
    void raiseFloor(const QString& source, std::int64_t time);
    // The stamp an edit made here at `time` takes in the partition of the
    // synced store at `source`.
    std::int64_t carriedTime(const QString& source, std::int64_t time) const;

    // Inside a write: the time of an edit made now, after every earlier one.
    std::int64_t nextTime();

private:
    void record(const store::CommitInfo& info);
    std::int64_t number(const QString& name) const;
    void setNumber(const QString& name, std::int64_t value);
    static QString floorName(const QString& source);
    void createTables();

    store::Store& m_local;
};
