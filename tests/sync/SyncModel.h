#pragma once

// A small reference model of what users of several computers and accounts
// should see, by the rules of docs/sync-protocol.md, written apart from the
// program's code so that a fault there is not repeated here:
// - each computer stamps a commit with max(its clock, previous + 1,
//   received + 1); the model knows every clock (a clock put ahead included)
//   and bounds each stamp from below and above, so that of two edits of one
//   field the one surely stamped later wins, and an edit made after seeing
//   another (on the same computer, or after downloading it) wins over it;
// - a deletion wins;
// - each record is in its owner's partition only, under one key; one settings
//   record each;
// - what a sign-out copies into the local file, and what is edited there
//   signed out, reaches the partition at the owner's next sign-in on that
//   computer: edited copies by their edited fields, at their edit times raised
//   above the partition's floor, everything else whole; nothing lost, nothing
//   twice;
// - a record handed to another user takes a new key there, the old key is
//   deleted in the old partition, and what the old partition did to it later
//   follows it.
// At a quiet point the driver asks which values each field may hold and tells
// the model which one the service chose.

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace syncmodel {

enum class Kind { Project, Card, Task, Interval, Repeat, Goal, Settings };

inline const char* kindName(Kind kind)
{
    static const char* names[] = {"project", "card", "task", "interval", "repeat rule", "goal", "settings"};
    return names[int(kind)];
}

// One op of the program may commit several times; each commit is at least one
// millisecond after the one before, so a stamp may run this far past the
// clocks the model knows.
inline constexpr std::int64_t kCommitSlack = 200;
// A stamp received from more than this ahead of a computer's clock is not
// taken as it is; the model's lower bounds never count on more.
inline constexpr std::int64_t kAheadCap = 60 * 1000;

using Fields = std::map<std::string, std::string>;

struct Edit
{
    int id = 0;
    int record = 0;
    std::string field; // empty for a deletion
    std::string value;
    std::int64_t time = 0; // real time it was made
    int computer = -1;     // -1: the program made it by itself
    std::int64_t lo = 0, hi = 0; // bounds of its stamp at the service
    std::set<int> saw;     // the edits its computer had surely seen
};

// A computer's stamping clock of one file: a partition's (previous and
// received) or the local file's edit clock (previous only), and the floor a
// sign-out wrote down for the partition.
struct Clock
{
    std::int64_t prevLo = 0, prevHi = 0, recvLo = 0, recvHi = 0;
    std::int64_t floorLo = 0, floorHi = 0;
};

// A record in one partition at the service.
struct Copy
{
    std::int64_t bornAt = 0; // arrivals before this belong to an earlier key of the record there
    bool held = false;
    bool deleted = false;
    std::optional<std::string> key;
    std::map<std::string, int> settled; // field -> the edit the service was seen to hold
    std::map<std::string, std::int64_t> settledAt;
};

struct Record
{
    Kind kind = Kind::Task;
    std::string ident; // oldId (a repeat rule: its task's; settings: their key)
    std::string key;   // the key it was made with
    std::map<int, Copy> at; // partition (user) -> its copy there
};

// A record as a signed-out computer's local file holds it.
struct LocalRecord
{
    std::map<std::string, int> fields; // field -> the edit whose value it holds
    std::set<std::string> edited;      // fields edited here since the copy
    int copiedFrom = -1;               // the user whose sign-out copied it here, or -1
    int madeFor = -1;                  // made here signed out for this user, -1 nobody
    bool deleted = false;              // deleted here signed out
    int deletion = -1;                 // that deletion's edit
    std::string key;
};

class Model
{
public:
    explicit Model(int computers) : m_local(computers) {}

    std::vector<Record> records;
    std::vector<Edit> edits;
    std::map<std::string, int> byIdent;
    std::map<int, std::set<std::string>> deletedKeys; // partition -> keys deleted there: they stay deleted

    int addRecord(Kind kind, const std::string& ident, const std::string& key)
    {
        Record r;
        r.kind = kind;
        r.ident = ident;
        r.key = key;
        records.push_back(r);
        byIdent[ident] = int(records.size()) - 1;
        return int(records.size()) - 1;
    }

    std::optional<int> find(const std::string& ident) const
    {
        const auto it = byIdent.find(ident);
        return it == byIdent.end() ? std::nullopt : std::optional(it->second);
    }

    // Store -1 is a computer's local file, else a user's partition file.
    std::set<int>& knowledge(int computer, int store) { return m_knowledge[{computer, store}]; }
    Clock& clock(int computer, int store) { return m_clocks[{computer, store}]; }

    // A clock put ahead at real time [t0, t1] by `ahead`: the file's stored clock is raised to it.
    void raise(int computer, int store, std::int64_t t0, std::int64_t t1, std::int64_t ahead)
    {
        Clock& k = clock(computer, store);
        k.prevLo = std::max(k.prevLo, t0 + ahead);
        k.prevHi = std::max(k.prevHi, t1 + ahead);
    }

    // The bounds of a stamp a file makes for a commit during real time [t0, t1].
    std::pair<std::int64_t, std::int64_t> stamp(int computer, int store, std::int64_t t0, std::int64_t t1)
    {
        Clock& k = clock(computer, store);
        if (store >= 0)
            k.recvHi = std::max(k.recvHi, partitionHi(store));
        const std::int64_t lo = std::max({t0, k.prevLo + 1, store >= 0 ? k.recvLo + 1 : 0});
        const std::int64_t hi = std::max({t1, k.prevHi, store >= 0 ? k.recvHi : 0}) + kCommitSlack;
        k.prevLo = std::max(k.prevLo, lo);
        k.prevHi = std::max(k.prevHi, hi);
        return {lo, hi};
    }

    // An edit made on a computer's file (computer -1: by the program itself),
    // stamped within [lo, hi] (see stamp(): one commit, one stamp).
    int edit(int record, const std::string& field, const std::string& value, std::int64_t t0, int computer,
             int store, std::int64_t lo, std::int64_t hi)
    {
        Edit e;
        e.id = int(edits.size());
        e.record = record;
        e.field = field;
        e.value = value;
        e.time = t0;
        e.computer = computer;
        e.lo = lo;
        e.hi = hi;
        if (computer >= 0)
            e.saw = knowledge(computer, store);
        edits.push_back(e);
        if (computer >= 0)
            knowledge(computer, store).insert(e.id);
        return e.id;
    }

    // An edit stamped anew (a record carried whole): a copy of the value with the new stamp.
    int restamp(int id, std::int64_t lo, std::int64_t hi, int computer, const std::set<int>& saw)
    {
        Edit e = edits[id];
        e.id = int(edits.size());
        e.lo = lo;
        e.hi = hi;
        e.computer = computer;
        e.saw = saw;
        e.saw.insert(id);
        edits.push_back(e);
        return e.id;
    }

    // The edit reached the partition at the service.
    void publish(int id, int partition)
    {
        const Edit& e = edits[id];
        Copy& copy = records[e.record].at[partition];
        if (e.field.empty()) {
            if (copy.held || copy.key)
                copy.deleted = true;
            if (copy.key)
                deletedKeys[partition].insert(*copy.key);
        } else if (!copy.deleted)
            copy.held = true;
        m_arrived[partition].push_back(id);
        m_arrivalOf[{id, partition}] = ++m_seq;
        m_partitionHi[partition] = std::max(m_partitionHi[partition], e.hi);
    }

    // The record enters the partition again under a new key: what its old key got there is gone.
    void renew(int record, int partition)
    {
        Copy fresh;
        fresh.bornAt = m_seq;
        records[record].at[partition] = fresh;
    }

    bool arrived(int id, int partition) const { return m_arrivalOf.count({id, partition}) > 0; }
    const std::vector<int>& arrivals(int partition) { return m_arrived[partition]; }
    std::int64_t partitionHi(int partition) const
    {
        const auto it = m_partitionHi.find(partition);
        return it == m_partitionHi.end() ? 0 : it->second;
    }

    bool live(int record, int partition) const
    {
        const auto it = records[record].at.find(partition);
        return it != records[record].at.end() && it->second.held && !it->second.deleted;
    }

    // Whether edit a must lose to edit b at the service.
    bool beats(const Edit& b, const Edit& a) const
    {
        if (b.saw.count(a.id))
            return true;
        if (a.saw.count(b.id))
            return false;
        // A stamp far ahead of the clock that receives it may be taken as less.
        return std::min(b.lo, b.time + kAheadCap) > a.hi;
    }

    // The edits the service may hold as the field's value in the partition:
    // the one it was last seen holding and those arrived since that nothing beats.
    std::vector<int> candidates(int record, int partition, const std::string& field) const
    {
        const Copy& c = records[record].at.at(partition);
        std::vector<int> pool;
        const auto settled = c.settled.find(field);
        const std::int64_t since = settled == c.settled.end() ? c.bornAt : c.settledAt.at(field);
        if (settled != c.settled.end())
            pool.push_back(settled->second);
        const auto arrived = m_arrived.find(partition);
        if (arrived != m_arrived.end()) {
            for (int id : arrived->second) {
                const Edit& e = edits[id];
                if (e.record == record && e.field == field && m_arrivalOf.at({id, partition}) > since)
                    pool.push_back(id);
            }
        }
        std::vector<int> out;
        for (int a : pool) {
            bool lost = false;
            for (int b : pool)
                lost = lost || (a != b && beats(edits[b], edits[a]));
            if (!lost)
                out.push_back(a);
        }
        return out.empty() ? pool : out;
    }

    std::set<std::string> allowedValues(int record, int partition, const std::string& field) const
    {
        std::set<std::string> out;
        for (int id : candidates(record, partition, field))
            out.insert(edits[id].value);
        if (out.empty())
            out.insert("null"); // never set: a field the record's class gained later
        return out;
    }

    // The service was seen holding this value: the latest candidate that has it.
    std::optional<int> settle(int record, int partition, const std::string& field, const std::string& value)
    {
        std::optional<int> chosen;
        const auto pool = candidates(record, partition, field);
        if (pool.empty() && value == "null")
            return -1;
        for (int id : pool) {
            if (edits[id].value == value && (!chosen || edits[id].hi > edits[*chosen].hi))
                chosen = id;
        }
        if (chosen) {
            Copy& c = records[record].at[partition];
            c.settled[field] = *chosen;
            c.settledAt[field] = m_seq;
        }
        return chosen;
    }

    // A file that downloaded everything of the partition: it has seen every
    // edit that arrived there, and received the stamps the service holds.
    void downloadedAll(int computer, int store)
    {
        auto& k = knowledge(computer, store);
        Clock& clk = clock(computer, store);
        const auto it = m_arrived.find(store);
        if (it == m_arrived.end())
            return;
        for (int id : it->second) {
            k.insert(id);
            const Edit& e = edits[id];
            const auto copy = records[e.record].at.find(store);
            const bool holds = copy != records[e.record].at.end()
                && (e.field.empty() ? copy->second.deleted
                                    : !copy->second.deleted && copy->second.settled.count(e.field)
                                          && copy->second.settled.at(e.field) == id);
            if (holds)
                clk.recvLo = std::max(clk.recvLo, std::min(e.lo, e.time + kAheadCap));
        }
    }

    // --- A signed-out computer's local file ---

    std::map<int, LocalRecord>& local(int computer) { return m_local[computer]; }

    // The records a record refers to by oldId, in the order its owner follows them.
    static const std::vector<std::string>& references(Kind kind)
    {
        static const std::vector<std::string> task{"project_id", "card_id", "parent_id", "original_repeat_task_id"};
        static const std::vector<std::string> card{"project_id"};
        static const std::vector<std::string> interval{"task_id"};
        static const std::vector<std::string> none;
        switch (kind) {
        case Kind::Task:
            return task;
        case Kind::Card:
            return card;
        case Kind::Interval:
        case Kind::Repeat:
            return interval;
        default:
            return none;
        }
    }

    std::string localValue(int computer, int record, const std::string& field) const
    {
        const auto& f = m_local[computer].at(record).fields;
        const auto it = f.find(field);
        return it == f.end() ? std::string("null") : edits[it->second].value;
    }

    // Whose a local record is, as the program decides it: the owner of a record
    // it refers to that the file holds, else the partition it was copied from,
    // else the user it was made for (-1: nobody).
    int localOwner(int computer, int record, int depth = 0) const
    {
        const auto& files = m_local[computer];
        const LocalRecord& l = files.at(record);
        if (depth < 6) {
            for (const std::string& field : references(records[record].kind)) {
                const auto target = find(unquoted(localValue(computer, record, field)));
                if (target && *target != record && files.count(*target) && !files.at(*target).deleted)
                    return localOwner(computer, *target, depth + 1);
            }
        }
        return l.copiedFrom >= 0 ? l.copiedFrom : l.madeFor;
    }

    static std::string unquoted(const std::string& text)
    {
        return text.size() >= 2 && text.front() == '"' && text.back() == '"' ? text.substr(1, text.size() - 2) : text;
    }

private:
    std::vector<std::map<int, LocalRecord>> m_local;
    std::map<std::pair<int, int>, std::set<int>> m_knowledge;
    std::map<std::pair<int, int>, Clock> m_clocks;
    std::map<int, std::vector<int>> m_arrived;
    std::map<std::pair<int, int>, std::int64_t> m_arrivalOf;
    std::map<int, std::int64_t> m_partitionHi;
    std::int64_t m_seq = 0;
};

} // namespace syncmodel
