#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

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
};

} // namespace devcloud
