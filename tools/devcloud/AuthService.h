#pragma once

#include "HttpServer.h"
#include "HttpUtil.h"
#include "ServiceContext.h"

#include <optional>
#include <string>

namespace devcloud {

// The hosted authentication service (Firebase Authentication's REST wire
// format): sign-in with a Google ID token, token refresh, and the public keys
// of its ID tokens. Users and refresh tokens (as hashes) live in the database.
class AuthService final : public Service
{
public:
    explicit AuthService(const ServiceContext& context);

    void addRoutes(Router& router) override;

    static std::string issuerFor(const std::string& projectId) { return "https://securetoken.google.com/" + projectId; }
    // The project's number, as the service names a project in token answers.
    static std::string projectNumberFor(const std::string& projectId);
    static constexpr std::int64_t kIdTokenLifetimeSeconds = 3600;

private:
    struct User
    {
        std::string uid;
        std::string googleSub;
        std::optional<std::string> email;
        bool emailVerified = false;
        std::optional<std::string> displayName;
        std::optional<std::string> photoUrl;
    };

    // False (with the error answered) when the request lacks the project's API
    // key; checked on the request's head, before its body is read.
    bool checkApiKey(const httplib::Request& req, httplib::Response& res) const;
    void signInWithIdp(const httplib::Request& req, httplib::Response& res);
    void refreshToken(const httplib::Request& req, httplib::Response& res);
    void jwks(const httplib::Request& req, httplib::Response& res) const;

    // Creates the user of a Google account on first sign-in, updates it later; (user, is new).
    std::pair<User, bool> upsertUser(const std::string& googleSub, const nlohmann::json& googleClaims);
    std::optional<std::pair<User, std::int64_t>> userOfRefreshToken(const std::string& refreshToken) const;
    std::string issueRefreshToken(const std::string& uid, std::int64_t authTime);
    std::string idToken(const User& user, std::int64_t authTime) const;

    const ServiceContext& m_context;
};

} // namespace devcloud
