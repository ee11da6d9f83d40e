#pragma once

#include "Database.h"

#include <cstdint>
#include <optional>
#include <string>

namespace devcloud {

// The sync service's access and refresh tokens carry their session (user,
// e-mail, kind, expiry), signed with a key the service keeps in its data. A
// token is then known also after the data was put back to a backup taken
// before it was issued (the key is older than any backup of it), as a real
// service's sign-ins do not go back with its records.
class SyncSessionTokens
{
public:
    // Makes the key on the first start.
    explicit SyncSessionTokens(Database& db);

    struct Session
    {
        std::string userId;
        std::string email;
    };
    std::string issue(const std::string& kind, const Session& session, std::int64_t expires) const;
    // The session of a token of the kind that has not expired at `now`.
    std::optional<Session> verify(const std::string& token, const std::string& kind, std::int64_t now) const;

private:
    std::string signature(const std::string& payload) const;

    std::string m_key;
};

} // namespace devcloud
