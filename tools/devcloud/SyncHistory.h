#pragma once

#include "Database.h"

#include <cstdint>
#include <optional>
#include <string>

namespace devcloud {

// Which history each version of a partition belongs to. Every upload that
// stores changes gets an id of its own (random), kept with the version it
// reached; a version belongs to the first upload that reached it. A service
// put back to an earlier copy of its data (a backup) numbers its next changes
// as it did before, but under new ids: a client that names the latest version
// it heard of, and its id, learns whether the service still holds it.
class SyncHistory
{
public:
    // Creates the table; a partition stored before it gets one id for all its versions.
    explicit SyncHistory(Database& db);

    // Inside the upload's transaction.
    void recordUpload(const std::string& partition, std::int64_t version);
    // The id of the history of `version`; nothing for none (0, or beyond the partition's latest).
    std::optional<std::string> idOf(const std::string& partition, std::int64_t version);
    // Whether the partition still holds `known` (a version the client heard of)
    // and, when `history` is given, under that id.
    bool holds(const std::string& partition, std::int64_t known, const std::optional<std::string>& history);

private:
    Database& m_db;
};

} // namespace devcloud
