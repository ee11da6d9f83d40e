#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace devcloud {

// When a field was set and by which client. A later time wins; of two equal
// times, the greater client id (compared byte by byte).
struct Stamp
{
    std::int64_t time = 0;
    std::string client;

    auto operator<=>(const Stamp&) const = default;
};

// A record as the sync service holds it: its values and when each was set.
struct RecordState
{
    enum class Kind { Absent, Live, Deleted };
    Kind kind = Kind::Absent;
    nlohmann::json values = nlohmann::json::object(); // absent values are left out
    Stamp base;                                       // of every field not in `stamps`
    std::map<std::string, Stamp> stamps;              // fields set later than the rest

    Stamp stampOf(const std::string& field) const;
};

// No change is taken as stamped more than this far ahead of the service's
// clock: a computer whose clock runs ahead (by years, say) decides a field for
// a minute at most.
inline constexpr std::int64_t kMostAheadMs = 60'000;

// The time a change stamped `sent` is merged, kept and sent again with, when
// it arrives at the service's clock `now`.
constexpr std::int64_t arrivalTime(std::int64_t sent, std::int64_t now)
{
    return sent < now + kMostAheadMs ? sent : now + kMostAheadMs;
}

// The service's clock for merges: the wall clock, but never the same moment
// twice. An upload merged after another is at a later moment, so an edit made
// after seeing a stamp brought down to the limit is still later than it.
class MergeClock
{
public:
    std::int64_t tick();

private:
    std::atomic<std::int64_t> m_last{0};
};

// One uploaded change, as the merge reads it.
struct IncomingChange
{
    bool deletion = false;
    Stamp stamp;
    const nlohmann::json* record = nullptr; // of an upsert: the whole record
    // The fields the change set; none for a change that sets every field of its
    // class (a new record, or a change written before changes named their fields).
    std::optional<std::vector<std::string>> fields;
    // Of the one record of its class that has no key: it is named by its class,
    // not by an identity, so a later record of that name is a new one.
    bool keyless = false;
};

// The service's conflict rules, field by field (docs/sync-protocol.md, "Conflicts"):
// - a deletion wins: a deleted record stays deleted, whatever changes come later,
//   but for the keyless record, which a later upsert adds anew;
// - a record the service does not hold takes every field of the change;
// - otherwise each field the change set takes the change's value when the
//   change's stamp is not older than the field's, and keeps its own when it is.
// `classFields` are the declared fields of the record's class.
RecordState mergeChange(RecordState held, const IncomingChange& change, const std::vector<std::string>& classFields);

} // namespace devcloud
