#pragma once

#include "store/Store.h"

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
    // Edits made here from now on are stamped later than `time` (the latest
    // stamp of a synced store whose records were just copied here).
    void raiseFloor(std::int64_t time);
    // The time of the latest edit recorded here: every later edit is stamped after it.
    std::int64_t lastTime() const { return number("time"); }
    // Forgets the record's edit times up to `time` (edits a sign-in has carried already).
    void forgetUpTo(const QString& className, const QString& key, std::int64_t time);

private:
    void record(const store::CommitInfo& info);
    std::int64_t nextTime();
    std::int64_t number(const char* name) const;
    void setNumber(const char* name, std::int64_t value);
    void createTables();

    store::Store& m_local;
};
