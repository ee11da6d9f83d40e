/*
 * Answers the authentication endpoints of a development cloud: sign-in with a Google ID token,
 * token refresh and the public signing key. The two POST routes check the API key on the request's
 * head. A sign-in verifies the Google token, creates or updates the user, then signs an ID token
 * and stores the hash of a new refresh token. A refresh finds the user by that hash and signs
 * another ID token with the original sign-in time. Both flows meet only in the two database tables
 * and the signing key, and errors go out through one shared JSON shape.
 */
#include "AuthService.h"

#include "Crypto.h"

namespace devcloud {

namespace {
// The service's error body: {"error":{"code","message","errors":[...]}} (+ "status" for API errors).
void serviceError(httplib::Response& res, int code, const std::string& message, const std::string& reason = "invalid",
                  const std::optional<std::string>& status = std::nullopt)
{
    // The extra pair of braces around "errors" matters: the inner list of pairs becomes an object
    // and the outer one an array holding it. The code appears in the body and is also the HTTP
    // status.
    nlohmann::json error{{"code", code},
                         {"message", message},
                         {"errors", {{{"message", message}, {"domain", "global"}, {"reason", reason}}}}};
    if (status)
        error["status"] = *status;
    http::sendJson(res, code, {{"error", error}});
}

// A claim of the wrong type counts as missing, so odd input gives no exception. An empty string
// counts as present, which is why the sign-in tests the subject for emptiness itself.
std::optional<std::string> stringClaim(const nlohmann::json& claims, const char* name)
{
    const auto it = claims.find(name);
    if (it == claims.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

// The token request's fields, read as its Content-Type says: a JSON object
// (with the fields' snake_case or camelCase names, as the service's JSON
// mapping takes both), else a form. Nothing when the JSON cannot be read.
std::optional<http::Fields> tokenRequest(const httplib::Request& req)
{
    if (!http::hasJsonContentType(req))
        return http::parseForm(req.body);
    const auto body = http::parseJson(req.body);
    if (body.is_discarded() || !body.is_object())
        return std::nullopt;
    http::Fields fields;
    // Whichever spelling was sent, the value is stored under the snake_case name, the only one
    // refreshToken() looks up.
    for (const auto& [name, camelName] : {std::pair{"grant_type", "grantType"}, std::pair{"refresh_token", "refreshToken"}}) {
        for (const char* key : {name, camelName}) {
            const auto it = body.find(key);
            // A JSON null is treated as an absent field, while another non-string value, such as a
            // number, makes the whole request unreadable.
            if (it == body.end() || it->is_null())
                continue;
            if (!it->is_string())
                return std::nullopt;
            fields.emplace(name, it->get<std::string>());
        }
    }
    return fields;
}

// A uid like the service's: 28 letters and digits.
std::string newUid()
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string uid;
    // Bytes from 248 up are dropped, so one batch of 32 can yield fewer than 28 letters and the
    // loop draws again. Byte 247 gives 247 % 62 = 61, the last character '9'. Byte 250, if kept,
    // would give 2 and make 'C' likelier than the rest.
    while (uid.size() < 28) {
        for (unsigned char c : crypto::randomBytes(32)) {
            if (c < 248 && uid.size() < 28) // 248 = 4 * 62: keeps the choice uniform
                uid += alphabet[c % 62];
        }
    }
    return uid;
}
} // namespace

// The context is kept by reference and has to outlive the service.
AuthService::AuthService(const ServiceContext& context) : m_context(context)
{
    // Existing tables are kept, so users survive a restart on the same database. The UNIQUE
    // subject allows one user per Google account. A token row refers to a user, so the user has to
    // be stored first, and it holds only the token's hash.
    m_context.database.exec(R"(
        CREATE TABLE IF NOT EXISTS auth_users (
            uid TEXT PRIMARY KEY,
            google_sub TEXT NOT NULL UNIQUE,
            email TEXT,
            email_verified INTEGER NOT NULL DEFAULT 0,
            display_name TEXT,
            photo_url TEXT,
            created_at INTEGER NOT NULL,
            last_sign_in_at INTEGER NOT NULL
        );
        CREATE TABLE IF NOT EXISTS auth_refresh_tokens (
            token_hash TEXT PRIMARY KEY,
            uid TEXT NOT NULL REFERENCES auth_users(uid),
            auth_time INTEGER NOT NULL
        );)");
}

// The handlers capture this, so the service must live as long as the router may call them. The key
// check is negated for the intake: checkApiKey() returns true to go on, the intake's callback
// returns true when the request has already been answered.
void AuthService::addRoutes(Router& router)
{
    // The API key rides in the head: a call without it is refused before its body is read.
    const BodyIntake keyed{BodyIntake::kDefaultMaxBytes, [this](const auto& req, auto& res) { return !checkApiKey(req, res); }};
    router.post("/identitytoolkit/v1/accounts:signInWithIdp", [this](const auto& req, auto& res) { signInWithIdp(req, res); }, keyed);
    router.post("/securetoken/v1/token", [this](const auto& req, auto& res) { refreshToken(req, res); }, keyed);
    // Registered without the key check, so the public key can be fetched by a caller that has no
    // API key.
    router.get("/securetoken/v1/jwks", [this](const auto& req, auto& res) { jwks(req, res); });

    // Failures the router reports itself get the same error shape as the handlers' own. For
    // example, 404 becomes INVALID_ARGUMENT and 503 becomes INTERNAL_ERROR, each with its own
    // number as the code.
    const auto format = [](int status) {
        const std::string message = status >= 500 ? "INTERNAL_ERROR" : "INVALID_ARGUMENT";
        return nlohmann::json{{"error",
                               {{"code", status},
                                {"message", message},
                                {"errors", {{{"message", message}, {"domain", "global"}, {"reason", "backendError"}}}}}}};
    };
    router.setFailureFormat("/identitytoolkit", format);
    router.setFailureFormat("/securetoken", format);
}

bool AuthService::checkApiKey(const httplib::Request& req, httplib::Response& res) const
{
    std::string key = http::field(http::query(req), "key").value_or("");
    // The query parameter wins. The header is read only when the parameter is missing or empty.
    if (key.empty())
        key = req.get_header_value("X-Goog-Api-Key");
    if (key.empty()) {
        serviceError(res, 403,
                     "Method doesn't allow unregistered callers (callers without established identity). "
                     "Please use API Key or other form of API consumer identity to call this API.",
                     "forbidden", "PERMISSION_DENIED");
        return false;
    }
    // The comparison's time does not depend on how many leading characters match. A wrong key is
    // answered with 400, a missing one with 403.
    if (!crypto::constantTimeEquals(key, m_context.options.apiKey)) {
        serviceError(res, 400, "API key not valid. Please pass a valid API key.", "badRequest", "INVALID_ARGUMENT");
        return false;
    }
    return true;
}

void AuthService::signInWithIdp(const httplib::Request& req, httplib::Response& res)
{
    const auto body = http::parseJson(req.body);
    if (body.is_discarded() || !body.is_object())
        return serviceError(res, 400, "Invalid JSON payload received.", "invalid", "INVALID_ARGUMENT");
    // The body is const, and reading an absent key of a const JSON object with [] is undefined, so
    // contains() has to come first. Only the presence of the URI is checked; its value is not used
    // further.
    if (!body.contains("requestUri") || !body["requestUri"].is_string() || body["requestUri"].get<std::string>().empty())
        return serviceError(res, 400, "MISSING_REQUEST_URI");
    if (!body.contains("postBody") || !body["postBody"].is_string())
        return serviceError(res, 400, "INVALID_IDP_RESPONSE : the postBody is missing");

    // The postBody is a form packed into a JSON string, so it needs a second parse of its own.
    const http::Fields post = http::parseForm(body["postBody"].get<std::string>());
    if (http::field(post, "providerId").value_or("") != "google.com")
        return serviceError(res, 400, "INVALID_PROVIDER_ID : Provider Id is not supported.");
    const auto googleIdToken = http::field(post, "id_token");
    if (!googleIdToken || googleIdToken->empty())
        return serviceError(res, 400, "INVALID_IDP_RESPONSE : the postBody has no id_token");
    const auto verified = m_context.googleIdTokens.verify(*googleIdToken);
    if (!verified.ok())
        return serviceError(res, 400, "INVALID_IDP_RESPONSE : Invalid Idp Response: " + std::string(jwt::describe(*verified.failure())));
    // The subject identifies the account from here on. The email is optional and may change
    // between sign-ins, so it cannot serve as the key.
    const auto sub = stringClaim(verified.claims(), "sub");
    if (!sub || sub->empty())
        return serviceError(res, 400, "INVALID_IDP_RESPONSE : Invalid Idp Response: the id_token has no subject");

    // What every answer about the credential carries: the provider's identity
    // and, when asked for, the credential's tokens.
    const nlohmann::json& googleClaims = verified.claims();
    nlohmann::json answer{
        {"kind", "identitytoolkit#VerifyAssertionResponse"},
        {"federatedId", "https://accounts.google.com/" + *sub},
        {"providerId", "google.com"},
    };
    nlohmann::json rawUserInfo{{"sub", *sub}};
    const auto email = stringClaim(googleClaims, "email");
    if (email) {
        rawUserInfo["email"] = *email;
        // Only the JSON value true counts as verified. A missing claim or the string "true" gives
        // false.
        rawUserInfo["email_verified"] = googleClaims.value("email_verified", nlohmann::json(false)) == true;
    }
    if (const auto name = stringClaim(googleClaims, "name"))
        rawUserInfo["name"] = *name;
    if (const auto picture = stringClaim(googleClaims, "picture"))
        rawUserInfo["picture"] = *picture;
    // The provider's profile travels as JSON text inside a string, hence dump() and not a nested
    // object.
    answer["rawUserInfo"] = rawUserInfo.dump();
    if (body.contains("returnIdpCredential") && body["returnIdpCredential"] == true) {
        answer["oauthIdToken"] = *googleIdToken;
        if (const auto accessToken = http::field(post, "access_token"))
            answer["oauthAccessToken"] = *accessToken;
    }

    // A refusal asked for by a test: a 200 answer without a user, as the service gives.
    if (const auto refusal = m_context.signInRefusals.take()) {
        if (refusal->needConfirmation) {
            answer["needConfirmation"] = true;
            if (email)
                answer["email"] = *email;
        } else {
            // The message is dereferenced unchecked, so a refusal without needConfirmation has to
            // carry one.
            answer["errorMessage"] = *refusal->errorMessage;
        }
        return http::sendJson(res, 200, answer);
    }

    const auto [user, isNew] = upsertUser(*sub, googleClaims);
    // One timestamp goes into both the ID token and the stored refresh token, so tokens refreshed
    // later state the same sign-in time.
    const std::int64_t authTime = jwt::nowSeconds();
    answer["localId"] = user.uid;
    answer["emailVerified"] = user.emailVerified;
    answer["idToken"] = idToken(user, authTime);
    answer["refreshToken"] = issueRefreshToken(user.uid, authTime);
    // The lifetime is sent as a string, "3600", and not as a number.
    answer["expiresIn"] = std::to_string(kIdTokenLifetimeSeconds);
    answer["isNewUser"] = isNew;
    if (user.email)
        answer["email"] = *user.email;
    if (user.displayName) {
        answer["displayName"] = *user.displayName;
        answer["fullName"] = *user.displayName;
    }
    if (user.photoUrl)
        answer["photoUrl"] = *user.photoUrl;
    http::sendJson(res, 200, answer);
}

void AuthService::refreshToken(const httplib::Request& req, httplib::Response& res)
{
    const auto request = tokenRequest(req);
    if (!request)
        return serviceError(res, 400, "Invalid JSON payload received.", "invalid", "INVALID_ARGUMENT");
    const std::string grantType = http::field(*request, "grant_type").value_or("");
    if (grantType.empty())
        return serviceError(res, 400, "MISSING_GRANT_TYPE");
    if (grantType != "refresh_token")
        return serviceError(res, 400, "INVALID_GRANT_TYPE");
    const std::string token = http::field(*request, "refresh_token").value_or("");
    if (token.empty())
        return serviceError(res, 400, "MISSING_REFRESH_TOKEN");
    const auto found = userOfRefreshToken(token);
    // An unknown token gets the same answer whatever the reason, as the lookup reports only found
    // or not found.
    if (!found)
        return serviceError(res, 400, "INVALID_REFRESH_TOKEN");

    // The second value is the stored sign-in time, while idToken() takes the issue and expiry
    // times from the present. The result is sent as both access and ID token, and the caller's
    // refresh token is returned unchanged.
    const std::string id = idToken(found->first, found->second);
    http::sendJson(res, 200,
                   {
                       {"access_token", id},
                       {"expires_in", std::to_string(kIdTokenLifetimeSeconds)},
                       {"token_type", "Bearer"},
                       {"refresh_token", token},
                       {"id_token", id},
                       {"user_id", found->first.uid},
                       {"project_id", projectNumberFor(m_context.options.projectId)},
                   });
}

std::string AuthService::projectNumberFor(const std::string& projectId)
{
    // Twelve digits, the first not zero, the same for a project every time.
    const std::string digest = crypto::sha256(projectId);
    // The first eight bytes of the digest are read as one big-endian 64-bit number.
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | static_cast<unsigned char>(digest[i]);
    // The remainder runs from 0 to 899999999999, so the sum runs from 100000000000 to
    // 999999999999: always twelve digits with no leading zero. A remainder of 5 gives
    // 100000000005.
    return std::to_string(100000000000ULL + value % 900000000000ULL);
}

void AuthService::jwks(const httplib::Request&, httplib::Response& res) const
{
    // This is the public half of the key that idToken() signs with, so a client can check those
    // tokens against it.
    http::sendJson(res, 200, {{"keys", {m_context.authKey.publicJwk()}}});
}

std::pair<AuthService::User, bool> AuthService::upsertUser(const std::string& googleSub, const nlohmann::json& googleClaims)
{
    User user;
    user.googleSub = googleSub;
    user.email = stringClaim(googleClaims, "email");
    const auto verified = googleClaims.find("email_verified");
    // An address must be present for it to be verified, and again only the JSON value true counts.
    user.emailVerified = user.email && verified != googleClaims.end() && *verified == true;
    user.displayName = stringClaim(googleClaims, "name");
    user.photoUrl = stringClaim(googleClaims, "picture");
    const std::int64_t now = jwt::nowSeconds();

    // The lookup and the write share a transaction, so the choice between insert and update still
    // holds when the row is written.
    Transaction transaction(m_context.database);
    std::optional<std::string> existingUid;
    {
        // The inner block ends the select statement before the insert or update begins.
        Statement select(m_context.database, "SELECT uid FROM auth_users WHERE google_sub = ?");
        select.bind(1, googleSub);
        if (select.step())
            existingUid = select.text(0);
    }
    const bool isNew = !existingUid;
    if (isNew) {
        user.uid = newUid();
        Statement insert(m_context.database,
                         "INSERT INTO auth_users (uid, google_sub, email, email_verified, display_name, photo_url, created_at, last_sign_in_at) "
                         "VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
        insert.bind(1, user.uid).bind(2, googleSub).bind(3, user.email).bind(4, std::int64_t{user.emailVerified});
        insert.bind(5, user.displayName).bind(6, user.photoUrl).bind(7, now).bind(8, now);
        insert.run();
    } else {
        user.uid = *existingUid;
        // The profile follows the Google account, as the service's provider data does.
        Statement update(m_context.database,
                         "UPDATE auth_users SET email = ?, email_verified = ?, display_name = ?, photo_url = ?, last_sign_in_at = ? WHERE uid = ?");
        // The values are replaced and not merged: a name or picture missing from this token does
        // not keep its earlier value. The uid, the subject and created_at stay as first stored.
        update.bind(1, user.email).bind(2, std::int64_t{user.emailVerified}).bind(3, user.displayName).bind(4, user.photoUrl);
        update.bind(5, now).bind(6, user.uid);
        update.run();
    }
    transaction.commit();
    return {user, isNew};
}

std::optional<std::pair<AuthService::User, std::int64_t>> AuthService::userOfRefreshToken(const std::string& refreshToken) const
{
    // The lock is held until the row has been copied into the User, as the statement is read
    // column by column.
    auto lock = m_context.database.lock();
    Statement select(m_context.database,
                     "SELECT u.uid, u.google_sub, u.email, u.email_verified, u.display_name, u.photo_url, t.auth_time "
                     "FROM auth_refresh_tokens t JOIN auth_users u ON u.uid = t.uid WHERE t.token_hash = ?");
    select.bind(1, crypto::sha256Hex(refreshToken));
    if (!select.step())
        return std::nullopt;
    // The column numbers follow the SELECT list and the values follow the order of User's members,
    // so a change to either has to be made here too.
    User user{select.text(0), select.text(1), select.optionalText(2), select.integer(3) != 0, select.optionalText(4), select.optionalText(5)};
    return std::make_pair(user, select.integer(6));
}

std::string AuthService::issueRefreshToken(const std::string& uid, std::int64_t authTime)
{
    // The plain token exists only in the value returned to the caller. The table gets its hash, so
    // it cannot be read back later, only matched by hashing a presented token.
    const std::string token = "AMf-v" + crypto::randomToken(96);
    auto lock = m_context.database.lock();
    Statement insert(m_context.database, "INSERT INTO auth_refresh_tokens (token_hash, uid, auth_time) VALUES (?, ?, ?)");
    insert.bind(1, crypto::sha256Hex(token)).bind(2, uid).bind(3, authTime).run();
    return token;
}

std::string AuthService::idToken(const User& user, std::int64_t authTime) const
{
    const std::int64_t now = jwt::nowSeconds();
    // Each identity is a list, here with the Google subject as its one entry. The email is added
    // below when there is one.
    nlohmann::json identities{{"google.com", {user.googleSub}}};
    nlohmann::json claims{
        {"iss", issuerFor(m_context.options.projectId)},
        {"aud", m_context.options.projectId},
        {"auth_time", authTime},
        {"user_id", user.uid},
        {"sub", user.uid},
        {"iat", now},
        {"exp", now + kIdTokenLifetimeSeconds},
    };
    if (user.displayName)
        claims["name"] = *user.displayName;
    if (user.photoUrl)
        claims["picture"] = *user.photoUrl;
    if (user.email) {
        claims["email"] = *user.email;
        claims["email_verified"] = user.emailVerified;
        identities["email"] = {*user.email};
    }
    // Set last, because identities is copied into the claims and has to be complete by then.
    claims["firebase"] = {{"identities", identities}, {"sign_in_provider", "google.com"}};
    return jwt::sign(claims, m_context.authKey);
}

} // namespace devcloud
