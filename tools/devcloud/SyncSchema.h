#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace devcloud {

// The record classes the sync service accepts, with their fields' types, as the
// hosted service keeps the schema of its application. A change that does not
// fit is refused, so one malformed record can never stop a partition from
// syncing for every client.
class SyncSchema
{
public:
    // What is wrong with one uploaded change: `field` names the record's field
    // at fault (empty when the change as a whole is), `reason` says why.
    struct Problem
    {
        std::string field;
        std::string reason;
    };
    // Checks every member of an uploaded change (class, op, key, time, record,
    // fields) for its type and range; nothing when the change fits.
    static std::optional<Problem> problemWithChange(const nlohmann::json& change);

    // The declared fields of a class, by name (none for an unknown class).
    static const std::vector<std::string>& fieldNames(const std::string& className);
};

} // namespace devcloud
