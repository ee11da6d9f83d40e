#pragma once

#include "HttpServer.h"
#include "HttpUtil.h"
#include "ServiceContext.h"

#include <chrono>
#include <map>
#include <mutex>
#include <string>

namespace devcloud {

// The OpenID provider (Google's endpoints and formats): discovery, keys, an
// authorize endpoint that consents at once, the token endpoint with PKCE, and
// userinfo. Codes live in memory (they are short-lived); issued tokens are kept
// in the database as hashes.
class OidcProvider final : public Service
{
public:
    explicit OidcProvider(const ServiceContext& context);

    void addRoutes(Router& router) override;

    static constexpr std::int64_t kCodeLifetimeSeconds = 300;
    static constexpr std::int64_t kTokenLifetimeSeconds = 3600;

private:
    struct PendingCode
    {
        std::string clientId;
        std::string redirectUri;
        std::string codeChallenge;
        std::string scope;
        std::optional<std::string> nonce;
        GoogleUser user;
        // When the user signed in, if the request named a max_age (its ID token must then tell).
        std::optional<std::int64_t> authTime;
        std::int64_t expiresAt = 0;
    };

    void discovery(const httplib::Request& req, httplib::Response& res) const;
    void certs(const httplib::Request& req, httplib::Response& res) const;
    void authorize(const httplib::Request& req, httplib::Response& res);
    void token(const httplib::Request& req, httplib::Response& res);
    void userinfo(const httplib::Request& req, httplib::Response& res);

    void exchangeCode(const http::Fields& form, const std::string& clientId, httplib::Response& res);
    void refresh(const http::Fields& form, const std::string& clientId, httplib::Response& res);
    // Access token, ID token and (for a code) a refresh token, stored by hash.
    nlohmann::json issueTokens(const std::string& clientId, const std::string& scope, const GoogleUser& user,
                               const std::optional<std::string>& nonce, std::optional<std::int64_t> authTime,
                               bool withRefreshToken);
    nlohmann::json userClaims(const GoogleUser& user, const std::string& scope) const;

    const ServiceContext& m_context;
    std::mutex m_codesMutex;
    std::map<std::string, PendingCode> m_codes; // by hash of the code
};

} // namespace devcloud
