#pragma once

// A small reference model of what users of several computers and accounts
// should see, by the rules of docs/sync-protocol.md, written apart from the
// program's code so that a fault there is not repeated here:
// - of the edits of one field that reached the service, the latest by real
//   time wins when the clocks of the computers that made them were right;
// - an edit made after seeing another wins over it whatever the clocks;
// - a deletion wins;
// - each record is in its owner's partition only, one settings record each;
// - what a sign-out copies into the local file, and what is edited there
//   signed out, reaches the partition at the owner's next sign-in on that
//   computer: nothing lost, nothing twice.
// The model keeps every edit with when it was made, on which computer, what
// that computer had surely seen by then and whether a clock set ahead may
// have stamped it; at a quiet point the driver asks which values each field
// may hold and tells the model which one the service chose.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace syncmodel {

enum class Kind { Project, Task, Settings };

// The fields the model follows, per kind; every other field is the program's own business.
inline const std::vector<std::string>& fieldsOf(Kind kind)
{
    static const std::vector<std::string> project{"name"};
    static const std::vector<std::string> task{"name", "done", "column", "estimate", "due", "project"};
    static const std::vector<std::string> settings{"isTickSound", "hide_task_completed", "isDarkTheme"};
    return kind == Kind::Project ? project : kind == Kind::Task ? task : settings;
}

// Edits of one field by clocks that are right are ordered by real time only
// when they lie further apart than this (a stamp may run a little ahead of its
// clock: each commit is at least one millisecond after the one before).
inline constexpr std::int64_t kRealTimeMargin = 50;

struct Edit
{
    int id = 0;
    int record = 0;
    std::string field; // empty for a deletion
    std::string value;
    std::int64_t time = 0; // real time it was made
    int computer = 0;
    bool tainted = false; // a clock set ahead may have stamped it
    std::set<int> saw;    // the edits its computer had surely seen
    bool published = false;
    std::int64_t publishedAt = 0; // order of publication
};

// A record as a signed-out computer's local file holds it.
struct LocalRecord
{
    std::map<std::string, int> fields; // field -> the edit whose value it holds
    int copiedFrom = -1;               // the user whose sign-out copied it here, or -1
    int madeFor = -1;                  // made here signed out for this user, -1 nobody
    bool deleted = false;              // deleted here signed out
    int deletion = -1;                 // that deletion's edit
};

struct Record
{
    Kind kind = Kind::Task;
    int user = -1; // of a settings record
    std::set<int> homes; // the partitions (users) that hold it at the service
    bool deleted = false;
    std::map<std::string, int> settled; // field -> the edit the service was seen to hold
    std::map<std::string, std::int64_t> settledAt;
};

class Model
{
public:
    explicit Model(int users, int computers) : m_taint(users, false), m_local(computers) {}

    std::vector<Record> records;
    std::vector<Edit> edits;

    int addRecord(Kind kind, int user = -1)
    {
        Record r;
        r.kind = kind;
        r.user = user;
        records.push_back(r);
        return int(records.size()) - 1;
    }

    // Knowledge of a computer's store: store -1 is the local file, else a user's partition file.
    std::set<int>& knowledge(int computer, int store) { return m_knowledge[{computer, store}]; }

    // A store whose stored clock was put ahead stamps ahead from then on (its
    // clock never goes back below its previous stamp).
    void setSkewed(int computer, int store) { m_skewed.insert({computer, store}); }
    bool skewed(int computer, int store) const { return m_skewed.count({computer, store}) > 0; }

    // Records an edit of a field made on a computer's store now.
    int edit(int record, const std::string& field, const std::string& value, std::int64_t time, int computer,
             int store, int owner)
    {
        Edit e;
        e.id = int(edits.size());
        e.record = record;
        e.field = field;
        e.value = value;
        e.time = time;
        e.computer = computer;
        e.saw = knowledge(computer, store);
        e.tainted = skewed(computer, store) || (owner >= 0 && m_taint[owner]);
        edits.push_back(e);
        knowledge(computer, store).insert(e.id);
        return e.id;
    }

    // The edit reached the service, into the owner's partition.
    void publish(int id, int owner)
    {
        Edit& e = edits[id];
        if (e.published)
            return;
        e.published = true;
        e.publishedAt = ++m_published;
        if (owner >= 0) {
            if (e.tainted)
                m_taint[owner] = true;
            records[e.record].homes.insert(owner);
        }
        if (e.field.empty())
            records[e.record].deleted = true;
    }

    bool tainted(int user) const { return user >= 0 && m_taint[user]; }
    void taintUser(int user)
    {
        if (user >= 0)
            m_taint[user] = true;
    }

    // Whether edit a must lose to edit b.
    bool beats(const Edit& b, const Edit& a) const
    {
        if (b.saw.count(a.id))
            return true;
        if (a.saw.count(b.id))
            return false;
        return !a.tainted && !b.tainted && b.time > a.time + kRealTimeMargin;
    }

    // The edits the service may hold as the field's value: the one it was
    // last seen holding and those published since that nothing must beat.
    std::vector<int> candidates(int record, const std::string& field) const
    {
        const Record& r = records[record];
        std::vector<int> pool;
        const auto settled = r.settled.find(field);
        const std::int64_t since = settled == r.settled.end() ? 0 : r.settledAt.at(field);
        if (settled != r.settled.end())
            pool.push_back(settled->second);
        for (const Edit& e : edits) {
            if (e.record == record && e.field == field && e.published && e.publishedAt > since)
                pool.push_back(e.id);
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

    std::set<std::string> allowedValues(int record, const std::string& field) const
    {
        std::set<std::string> out;
        for (int id : candidates(record, field))
            out.insert(edits[id].value);
        return out;
    }

    // The service was seen holding this value: the latest candidate that has it.
    std::optional<int> settle(int record, const std::string& field, const std::string& value)
    {
        std::optional<int> chosen;
        for (int id : candidates(record, field)) {
            if (edits[id].value == value && (!chosen || edits[id].time > edits[*chosen].time))
                chosen = id;
        }
        if (chosen) {
            records[record].settled[field] = *chosen;
            records[record].settledAt[field] = m_published;
        }
        return chosen;
    }

    // --- A signed-out computer's local file ---

    std::map<int, LocalRecord>& local(int computer) { return m_local[computer]; }

    // Whose a local record is, as the program decides it: a task follows its
    // project when the file holds it, else the partition it was copied from,
    // else the user it was made for (-1: nobody).
    int localOwner(int computer, int record, int depth = 0) const
    {
        const auto& files = m_local[computer];
        const LocalRecord& l = files.at(record);
        if (records[record].kind == Kind::Task && depth < 4) {
            const auto p = l.fields.find("project");
            if (p != l.fields.end()) {
                const int project = projectOf(edits[p->second].value);
                if (project >= 0 && files.count(project) && !files.at(project).deleted)
                    return localOwner(computer, project, depth + 1);
            }
        }
        return l.copiedFrom >= 0 ? l.copiedFrom : l.madeFor;
    }

    // Task values name their project as "P<record>".
    static std::string projectValue(int record) { return "P" + std::to_string(record); }
    static int projectOf(const std::string& value)
    {
        return value.size() > 1 && value[0] == 'P' ? std::stoi(value.substr(1)) : -1;
    }

    // The value of a local record's field.
    std::string localValue(int computer, int record, const std::string& field)
    {
        const auto& f = m_local[computer].at(record).fields;
        const auto it = f.find(field);
        return it == f.end() ? std::string("?") : edits[it->second].value;
    }

private:
    std::vector<bool> m_taint;
    std::vector<std::map<int, LocalRecord>> m_local;
    std::map<std::pair<int, int>, std::set<int>> m_knowledge;
    std::set<std::pair<int, int>> m_skewed;
    std::int64_t m_published = 0;
};

} // namespace syncmodel
