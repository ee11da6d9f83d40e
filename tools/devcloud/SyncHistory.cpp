/*
 * Keeps a random id for each recorded upload in sync_history and finds ids by version. The
 * constructor reads sync_changes, so that table must exist first; holds relies on idOf to compare
 * what a client heard with what is stored.
 */
#include "SyncHistory.h"

#include "Crypto.h"

namespace devcloud {

SyncHistory::SyncHistory(Database& db) : m_db(db)
{
    auto lock = m_db.lock();
    m_db.exec(R"(
        CREATE TABLE IF NOT EXISTS sync_history (
            partition TEXT NOT NULL, version INTEGER NOT NULL, id TEXT NOT NULL, PRIMARY KEY (partition, version));
        INSERT INTO sync_history (partition, version, id)
            SELECT partition, max(version), lower(hex(randomblob(16))) FROM sync_changes
            WHERE partition NOT IN (SELECT partition FROM sync_history) GROUP BY partition;
    )");
}

void SyncHistory::recordUpload(const std::string& partition, std::int64_t version)
{
    // An upload that ends at a version already recorded replaces its id.
    Statement insert(m_db, "INSERT OR REPLACE INTO sync_history (partition, version, id) VALUES (?, ?, ?)");
    insert.bind(1, partition).bind(2, version).bind(3, crypto::randomToken(16)).run();
}

std::optional<std::string> SyncHistory::idOf(const std::string& partition, std::int64_t version)
{
    if (version <= 0)
        return std::nullopt;
    auto lock = m_db.lock();
    // The nearest recorded version at or above the asked one decides: with uploads recorded at 5
    // and 9, version 7 gives the id of 9 and version 10 gives none.
    Statement find(m_db, "SELECT id FROM sync_history WHERE partition = ? AND version >= ? ORDER BY version LIMIT 1");
    find.bind(1, partition).bind(2, version);
    if (!find.step())
        return std::nullopt;
    return find.text(0);
}

bool SyncHistory::holds(const std::string& partition, std::int64_t known, const std::optional<std::string>& history)
{
    if (known <= 0)
        return true;
    const auto id = idOf(partition, known);
    return id && (!history || *id == *history);
}

} // namespace devcloud
