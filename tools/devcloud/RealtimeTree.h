#pragma once

#include "Database.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace devcloud {

using TreePath = std::vector<std::string>;

// The realtime database's JSON tree, kept in SQLite one leaf per row (the
// leaf's full path and its JSON scalar), so a write touches only its subtree.
// Like the real database it keeps no nulls and no empty objects, stores arrays
// as objects keyed "0", "1", ... and reads such objects back as arrays.
class RealtimeTree
{
public:
    explicit RealtimeTree(Database& database);

    // "a/b/c" into segments (empty segments dropped); nothing when a key is invalid.
    static std::optional<TreePath> parsePath(std::string_view text);
    // A key the database accepts: UTF-8, not empty, at most 768 bytes, none of
    // ". $ # [ ] /" or control characters.
    static bool isValidKey(std::string_view key);
    // The first invalid key inside a value, if any.
    static std::optional<std::string> invalidKeyIn(const nlohmann::json& value);

    // The value at the path; null when nothing is there.
    nlohmann::json read(const TreePath& path) const;
    // Replaces the value at the path (null deletes it). The root takes only objects.
    void write(const TreePath& path, const nlohmann::json& value);
    // Writes the value only when nothing is at the path yet; false otherwise.
    bool create(const TreePath& path, const nlohmann::json& value);

private:
    Database& m_database;
};

} // namespace devcloud
