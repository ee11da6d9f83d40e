/*
 * Acts as an OpenID provider for the authorization code flow with PKCE. The authorize endpoint
 * signs the current user in at once and files a short-lived pending code in m_codes, guarded by
 * m_codesMutex. The token endpoint takes that code out again, checks it against the request and
 * issues tokens. Their hashes go into the oidc_tokens table, together with the scope and user they
 * stand for, so that later refresh and userinfo requests are answered from the table alone. The ID
 * token is a signed JWT, while access and refresh tokens are random text that means something only
 * through its row.
 */
#include "OidcProvider.h"

#include "Crypto.h"

#include <regex>
#include <set>
#include <sstream>

namespace devcloud {

namespace {
void oauthError(httplib::Response& res, const std::string& error, const std::string& description, int status = 400)
{
    http::sendJson(res, status, {{"error", error}, {"error_description", description}});
}

std::set<std::string> scopeSet(const std::string& scope)
{
    // Splitting into whole words keeps a scope such as "openid2" from passing for "openid"; order,
    // repeats and extra spaces do not matter.
    std::set<std::string> out;
    std::istringstream in(scope);
    for (std::string s; in >> s;)
        out.insert(s);
    return out;
}

bool hasScope(const std::string& scope, const std::string& wanted)
{
    const auto scopes = scopeSet(scope);
    // Google also names the profile scopes by URL.
    if (wanted == "email")
        return scopes.count("email") || scopes.count("https://www.googleapis.com/auth/userinfo.email");
    if (wanted == "profile")
        return scopes.count("profile") || scopes.count("https://www.googleapis.com/auth/userinfo.profile");
    return scopes.count(wanted) > 0;
}

// RFC 7636: 43 to 128 unreserved characters (also what an S256 challenge looks like).
bool isPkceText(const std::string& text)
{
    // Static, so the pattern is compiled once. authorize applies it to the challenge and
    // exchangeCode to the verifier. An S256 challenge has 43 characters: 32 hash bytes in unpadded
    // base64url.
    static const std::regex pattern("[A-Za-z0-9._~-]{43,128}");
    return std::regex_match(text, pattern);
}

// An absolute URI without fragment: a custom scheme ("com.example.app:/oauthredirect") or loopback http.
bool isValidRedirectUri(const std::string& uri)
{
    // "com.example.app:/cb" passes. "/cb" has no scheme, "app:" has nothing after the colon, and a
    // '#' or white space anywhere fails the match.
    static const std::regex pattern("[A-Za-z][A-Za-z0-9+.-]*:[^#\\s]+");
    return std::regex_match(uri, pattern);
}

// The authorize endpoint's answer: back to the client's redirect URI with the
// parameters and the request's state, if it had one.
void redirectBack(httplib::Response& res, const std::string& redirectUri, std::vector<std::pair<std::string, std::string>> params,
                  const std::optional<std::string>& state)
{
    // An empty state is still a state and goes back as "state="; only an absent one is left out.
    if (state)
        params.emplace_back("state", *state);
    res.set_redirect(http::withQuery(redirectUri, params), 302);
    res.set_header("Cache-Control", "no-store");
}

// A whole number of seconds, as max_age is given.
bool isSeconds(const std::string& text)
{
    // Checks the form alone: the number itself is not used when a code is issued.
    static const std::regex pattern("[0-9]{1,10}");
    return std::regex_match(text, pattern);
}

std::string pkceChallenge(const std::string& verifier)
{
    // The S256 transformation, which lets exchangeCode compare a verifier with the challenge sent
    // earlier to authorize.
    return crypto::base64UrlEncode(crypto::sha256(verifier));
}
} // namespace

OidcProvider::OidcProvider(const ServiceContext& context) : m_context(context)
{
    // Rows already in the database are kept. Each row holds its own copy of the user, so a later
    // change of the sign-in user does not alter tokens already issued. expires_at is set for
    // access tokens and null for refresh tokens.
    m_context.database.exec(R"(
        CREATE TABLE IF NOT EXISTS oidc_tokens (
            token_hash TEXT PRIMARY KEY,
            kind TEXT NOT NULL,
            client_id TEXT NOT NULL,
            scope TEXT NOT NULL,
            sub TEXT NOT NULL,
            email TEXT,
            name TEXT,
            picture TEXT,
            expires_at INTEGER
        );)");
}

void OidcProvider::addRoutes(Router& router)
{
    // Route patterns are regular expressions, hence the escaped dot, whereas the failure prefixes
    // below are plain text. The handlers capture this, so the provider must outlive the router's
    // use of them.
    router.get("/\\.well-known/openid-configuration", [this](const auto& req, auto& res) { discovery(req, res); });
    router.get("/oauth2/v3/certs", [this](const auto& req, auto& res) { certs(req, res); });
    router.get("/o/oauth2/v2/auth", [this](const auto& req, auto& res) { authorize(req, res); });
    router.post("/token", [this](const auto& req, auto& res) { token(req, res); });
    router.get("/v1/userinfo", [this](const auto& req, auto& res) { userinfo(req, res); });

    // Gives injected failures the shape oauthError produces: 503 becomes temporarily_unavailable,
    // another 5xx such as 500 server_error, and anything lower, 429 for instance, invalid_request.
    const auto format = [](int status) {
        return nlohmann::json{{"error", status >= 500 ? (status == 503 ? "temporarily_unavailable" : "server_error") : "invalid_request"},
                              {"error_description", "Injected failure"}};
    };
    for (const char* prefix : {"/.well-known/openid-configuration", "/oauth2", "/o/oauth2", "/token", "/v1/userinfo"})
        router.setFailureFormat(prefix, format);
}

void OidcProvider::discovery(const httplib::Request&, httplib::Response& res) const
{
    // The issuer has to equal the "iss" that issueTokens writes, so both come from baseUrl. The
    // endpoint paths repeat those in addRoutes and must change along with them.
    const std::string& base = m_context.baseUrl;
    http::sendJson(res, 200,
                   {
                       {"issuer", base},
                       {"authorization_endpoint", base + "/o/oauth2/v2/auth"},
                       {"token_endpoint", base + "/token"},
                       {"userinfo_endpoint", base + "/v1/userinfo"},
                       {"jwks_uri", base + "/oauth2/v3/certs"},
                       {"response_types_supported", {"code"}},
                       {"subject_types_supported", {"public"}},
                       {"id_token_signing_alg_values_supported", {"RS256"}},
                       {"scopes_supported", {"openid", "email", "profile"}},
                       {"token_endpoint_auth_methods_supported", {"client_secret_post", "client_secret_basic", "none"}},
                       {"claims_supported", {"aud", "auth_time", "email", "email_verified", "exp", "iat", "iss", "name", "nonce", "picture", "sub"}},
                       {"code_challenge_methods_supported", {"S256"}},
                       {"grant_types_supported", {"authorization_code", "refresh_token"}},
                   });
}

void OidcProvider::certs(const httplib::Request&, httplib::Response& res) const
{
    // The same key signs the ID tokens in issueTokens, so clients can verify them with what is
    // published here.
    http::sendJson(res, 200, {{"keys", {m_context.providerKey.publicJwk()}}});
}

void OidcProvider::authorize(const httplib::Request& req, httplib::Response& res)
{
    const http::Fields q = http::query(req);
    // Absent and empty parameters look alike here, which suits the required ones. Where the
    // difference counts (state, nonce, max_age), the field is read as an optional instead.
    const auto param = [&](const char* name) { return http::field(q, name).value_or(""); };
    // Parameters never repeat (RFC 6749 3.1): which of two values was meant
    // cannot be told. Without one client, redirect URI and state the error
    // cannot go back by redirect.
    const auto repeated = [&](std::initializer_list<const char*> names) -> const char* {
        for (const char* name : names) {
            if (q.count(name) > 1)
                return name;
        }
        return nullptr;
    };
    // This check and the ones up to the redirect URI answer directly with 400. They must stay
    // ahead of refuse, which would otherwise redirect to a URI that has not been checked.
    if (const char* name = repeated({"client_id", "redirect_uri", "state"}))
        return oauthError(res, "invalid_request", std::string("Duplicate parameter: ") + name);

    const std::string clientId = param("client_id");
    const std::string redirectUri = param("redirect_uri");
    if (clientId.empty())
        return oauthError(res, "invalid_request", "Missing required parameter: client_id");
    if (redirectUri.empty())
        return oauthError(res, "invalid_request", "Missing required parameter: redirect_uri");
    if (!isValidRedirectUri(redirectUri))
        return oauthError(res, "invalid_request", "Invalid parameter value for redirect_uri");
    // From here on the client and its redirect URI are known, so errors go
    // back to the client by redirect (RFC 6749 4.1.2.1).
    const auto refuse = [&](const std::string& error, const std::string& description) {
        // The state is read again from the query, so an error carries it back just as a success
        // does.
        redirectBack(res, redirectUri, {{"error", error}, {"error_description", description}}, http::field(q, "state"));
    };
    if (const char* name = repeated({"response_type", "scope", "code_challenge", "code_challenge_method", "nonce", "max_age"}))
        return refuse("invalid_request", std::string("Duplicate parameter: ") + name);
    if (param("response_type") != "code")
        return refuse("unsupported_response_type", "Only the response type code is supported");
    const std::string scope = param("scope");
    if (scope.empty())
        return refuse("invalid_request", "Missing required parameter: scope");
    if (!hasScope(scope, "openid"))
        return refuse("invalid_scope", "The scope must include openid");
    const std::string challenge = param("code_challenge");
    if (challenge.empty())
        return refuse("invalid_request", "Missing required parameter: code_challenge");
    if (param("code_challenge_method") != "S256")
        return refuse("invalid_request", "Invalid code_challenge_method: only S256 is supported");
    if (!isPkceText(challenge))
        return refuse("invalid_request", "Invalid code_challenge");
    const auto maxAge = http::field(q, "max_age");
    if (maxAge && !isSeconds(*maxAge))
        return refuse("invalid_request", "Invalid parameter value for max_age");

    // The user signs in (and consents) right now, however recent max_age asks the sign-in to be.
    const std::int64_t now = jwt::nowSeconds();
    // Holds what exchangeCode later compares or passes on. The user is fixed here, so the exchange
    // does not ask signInUser again. The sign-in time is recorded only when max_age was given,
    // which is when the ID token carries auth_time.
    PendingCode pending{clientId, redirectUri, challenge, scope, http::field(q, "nonce"), m_context.signInUser.current(),
                        maxAge ? std::optional(now) : std::nullopt, now + kCodeLifetimeSeconds};
    const std::string code = "4/0" + crypto::randomToken(32);
    {
        // Expired codes are cleared whenever a new one is issued, which keeps abandoned sign-ins
        // from piling up. The map is keyed by the code's hash; the code itself goes only into the
        // redirect.
        std::lock_guard lock(m_codesMutex);
        std::erase_if(m_codes, [now](const auto& entry) { return entry.second.expiresAt <= now; });
        m_codes.emplace(crypto::sha256Hex(code), std::move(pending));
    }

    redirectBack(res, redirectUri, {{"code", code}, {"scope", scope}}, http::field(q, "state"));
}

void OidcProvider::token(const httplib::Request& req, httplib::Response& res)
{
    if (!http::hasFormContentType(req))
        return oauthError(res, "invalid_request", "The body must be application/x-www-form-urlencoded");
    const http::Fields form = http::parseForm(req.body);

    // client_secret_post or client_secret_basic; the secret itself is not checked.
    std::string clientId = http::field(form, "client_id").value_or("");
    // The form's client_id wins; the Basic user name is consulted only when the form has none or
    // an empty one.
    if (clientId.empty()) {
        if (const auto basic = http::basicAuthorization(req))
            clientId = basic->user;
    }
    if (clientId.empty())
        return oauthError(res, "invalid_request", "Missing required parameter: client_id");

    // A missing or empty grant_type is an invalid request, while an unknown one gets its own error
    // code as OAuth defines it.
    const std::string grantType = http::field(form, "grant_type").value_or("");
    if (grantType == "authorization_code")
        return exchangeCode(form, clientId, res);
    if (grantType == "refresh_token")
        return refresh(form, clientId, res);
    if (grantType.empty())
        return oauthError(res, "invalid_request", "Missing required parameter: grant_type");
    oauthError(res, "unsupported_grant_type", "Invalid grant_type: " + grantType);
}

void OidcProvider::exchangeCode(const http::Fields& form, const std::string& clientId, httplib::Response& res)
{
    const std::string code = http::field(form, "code").value_or("");
    const std::string redirectUri = http::field(form, "redirect_uri").value_or("");
    // Both parameters are checked before the lookup, so a request that lacks one of them leaves
    // the code unused.
    if (code.empty())
        return oauthError(res, "invalid_request", "Missing required parameter: code");
    if (redirectUri.empty())
        return oauthError(res, "invalid_request", "Missing required parameter: redirect_uri");

    // A code is used up by the first exchange that names it, successful or not.
    std::optional<PendingCode> pending;
    {
        // Finding and erasing happen under one lock, so of two simultaneous exchanges only one
        // gets the code. The entry is moved out first because erase destroys it.
        std::lock_guard lock(m_codesMutex);
        if (const auto it = m_codes.find(crypto::sha256Hex(code)); it != m_codes.end()) {
            pending = std::move(it->second);
            m_codes.erase(it);
        }
    }
    // The expiry is tested here as well, since authorize clears old codes only when it issues a
    // new one. Unknown, used and expired codes share one answer.
    if (!pending || pending->expiresAt <= jwt::nowSeconds())
        return oauthError(res, "invalid_grant", "The authorization code is invalid, expired or already used");
    // From here on a mismatch costs the client its code: the entry is already gone, so a corrected
    // retry needs a new authorization.
    if (pending->clientId != clientId)
        return oauthError(res, "invalid_grant", "The authorization code was issued to another client");
    if (pending->redirectUri != redirectUri)
        return oauthError(res, "invalid_grant", "redirect_uri does not match the authorization request");
    const auto verifier = http::field(form, "code_verifier");
    if (!verifier)
        return oauthError(res, "invalid_grant", "Missing code verifier");
    // The form is checked before hashing. The hash of the verifier is then compared with the
    // stored challenge in constant time, so timing does not show how much of it matched.
    if (!isPkceText(*verifier) || !crypto::constantTimeEquals(pkceChallenge(*verifier), pending->codeChallenge))
        return oauthError(res, "invalid_grant", "The code verifier does not match the code challenge");

    // Only this grant hands out a refresh token, hence the final true.
    http::sendJson(res, 200, issueTokens(clientId, pending->scope, pending->user, pending->nonce, pending->authTime, true));
}

void OidcProvider::refresh(const http::Fields& form, const std::string& clientId, httplib::Response& res)
{
    const std::string refreshToken = http::field(form, "refresh_token").value_or("");
    if (refreshToken.empty())
        return oauthError(res, "invalid_request", "Missing required parameter: refresh_token");

    std::optional<std::pair<std::string, GoogleUser>> grant; // scope, user
    {
        // The block copies the row out and then drops both the statement and the lock, before
        // issueTokens opens its own transaction on the same database.
        auto lock = m_context.database.lock();
        Statement select(m_context.database,
                         "SELECT scope, sub, email, name, picture FROM oidc_tokens WHERE token_hash = ? AND kind = 'refresh' AND client_id = ?");
        // Matching on client_id makes another client's refresh token look like an unknown one, and
        // matching on kind keeps an access token from being used here.
        select.bind(1, crypto::sha256Hex(refreshToken)).bind(2, clientId);
        if (select.step())
            grant.emplace(select.text(0), GoogleUser{select.text(1), select.optionalText(2), select.optionalText(3), select.optionalText(4)});
    }
    if (!grant)
        return oauthError(res, "invalid_grant", "Token has been expired or revoked.");
    // The new tokens keep the scope of the original grant. There is no nonce or auth_time, as
    // neither is stored in the row, and no new refresh token: the client goes on using the one it
    // has.
    http::sendJson(res, 200, issueTokens(clientId, grant->first, grant->second, std::nullopt, std::nullopt, false));
}

// Shared by the ID token and userinfo, so both show the same claims for a scope. "sub" is
// unconditional; the others need both their scope and a stored value, and are left out rather than
// sent as null.
nlohmann::json OidcProvider::userClaims(const GoogleUser& user, const std::string& scope) const
{
    nlohmann::json claims{{"sub", user.sub}};
    if (hasScope(scope, "email") && user.email) {
        claims["email"] = *user.email;
        claims["email_verified"] = user.emailVerified;
    }
    if (hasScope(scope, "profile")) {
        if (user.name)
            claims["name"] = *user.name;
        if (user.picture)
            claims["picture"] = *user.picture;
    }
    return claims;
}

nlohmann::json OidcProvider::issueTokens(const std::string& clientId, const std::string& scope, const GoogleUser& user,
                                         const std::optional<std::string>& nonce, std::optional<std::int64_t> authTime,
                                         bool withRefreshToken)
{
    // Read once, so that iat, exp, the stored expiry and the purge below agree on the same moment.
    const std::int64_t now = jwt::nowSeconds();
    nlohmann::json claims = userClaims(user, scope);
    // Added after the user claims. azp and aud both name the client, because the ID token is meant
    // for the client that asked for it.
    claims["iss"] = m_context.baseUrl;
    claims["azp"] = clientId;
    claims["aud"] = clientId;
    claims["iat"] = now;
    claims["exp"] = now + kTokenLifetimeSeconds;
    if (nonce)
        claims["nonce"] = *nonce;
    if (authTime)
        claims["auth_time"] = *authTime;

    const std::string accessToken = "ya29." + crypto::randomToken(48);
    nlohmann::json answer{
        {"access_token", accessToken},
        {"expires_in", kTokenLifetimeSeconds},
        {"id_token", jwt::sign(claims, m_context.providerKey)},
        {"scope", scope},
        {"token_type", "Bearer"},
    };

    // Purge and inserts share one transaction, so the tokens of one answer are committed together.
    Transaction transaction(m_context.database);
    // Only the hash of a token is written. The raw text leaves through the answer alone and cannot
    // be read back from the table.
    const auto store = [&](const std::string& token, const char* kind, std::optional<std::int64_t> expiresAt) {
        Statement insert(m_context.database,
                         "INSERT INTO oidc_tokens (token_hash, kind, client_id, scope, sub, email, name, picture, expires_at) "
                         "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
        insert.bind(1, crypto::sha256Hex(token)).bind(2, kind).bind(3, clientId).bind(4, scope).bind(5, user.sub);
        insert.bind(6, user.email).bind(7, user.name).bind(8, user.picture);
        expiresAt ? insert.bind(9, *expiresAt) : insert.bindNull(9);
        insert.run();
    };
    // Removes exactly the rows that userinfo already refuses, since it asks for expires_at > now.
    // Refresh tokens are of another kind and stay.
    Statement purge(m_context.database, "DELETE FROM oidc_tokens WHERE kind = 'access' AND expires_at <= ?");
    purge.bind(1, now).run();
    store(accessToken, "access", now + kTokenLifetimeSeconds);
    if (withRefreshToken) {
        const std::string refreshToken = "1//" + crypto::randomToken(48);
        store(refreshToken, "refresh", std::nullopt);
        answer["refresh_token"] = refreshToken;
    }
    // Comes before the return, so the client receives tokens only once their rows are committed.
    transaction.commit();
    return answer;
}

void OidcProvider::userinfo(const httplib::Request& req, httplib::Response& res)
{
    const auto token = http::bearerToken(req);
    // Stays empty when the header is missing and when no live row matches, so both cases end in
    // the same 401.
    std::optional<nlohmann::json> claims;
    if (token) {
        auto lock = m_context.database.lock();
        Statement select(m_context.database,
                         "SELECT scope, sub, email, name, picture FROM oidc_tokens WHERE token_hash = ? AND kind = 'access' AND expires_at > ?");
        // The bound is exclusive: a token with expires_at 1000 is refused from second 1000 on,
        // even if its row has not been purged yet.
        select.bind(1, crypto::sha256Hex(*token)).bind(2, jwt::nowSeconds());
        if (select.step())
            claims = userClaims(GoogleUser{select.text(1), select.optionalText(2), select.optionalText(3), select.optionalText(4)}, select.text(0));
    }
    if (!claims) {
        // Bearer clients expect the reason in this header. It stays in place, as oauthError sets
        // the status, body and cache header but not this one.
        res.set_header("WWW-Authenticate", "Bearer error=\"invalid_token\"");
        return oauthError(res, "invalid_token", "The access token is missing, invalid or expired", 401);
    }
    http::sendJson(res, 200, *claims);
}

} // namespace devcloud
