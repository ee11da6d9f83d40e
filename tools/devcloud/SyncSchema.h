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
    // Why the change's record does not fit its class; nothing when it does.
    // `key` is the change's key (null or 24 hex digits).
    static std::optional<std::string> problemWith(const std::string& className, const nlohmann::json& key,
                                                  const nlohmann::json* record);
    // Why a change's list of the fields it changed is not one; nothing when it is.
    static std::optional<std::string> problemWithFieldList(const std::string& className, const nlohmann::json& fields);
    // The declared fields of a class, by name (none for an unknown class).
    static const std::vector<std::string>& fieldNames(const std::string& className);
};

} // namespace devcloud
