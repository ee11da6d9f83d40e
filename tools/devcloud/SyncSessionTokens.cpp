/*
 * Makes and checks signed tokens that carry their whole session, so only the signing key is kept
 * in the database. The constructor loads or creates that key; issue() and verify() then work from
 * it in memory. A token is the prefix, the base64url claims, a dot and an HMAC-SHA256 over the
 * encoded claims.
 */
#include "SyncSessionTokens.h"

#include "Crypto.h"

#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace devcloud {

namespace {

constexpr const char* kPrefix = "s1.";

} // namespace

SyncSessionTokens::SyncSessionTokens(Database& db)
{
    // Held from the lookup through the insert, so that finding no key and storing a new one are
    // one step.
    auto lock = db.lock();
    db.exec("CREATE TABLE IF NOT EXISTS sync_token_key (key TEXT NOT NULL)");
    Statement find(db, "SELECT key FROM sync_token_key LIMIT 1");
    if (find.step()) {
        m_key = find.text(0);
        return;
    }
    m_key = crypto::randomToken(32);
    Statement insert(db, "INSERT INTO sync_token_key (key) VALUES (?)");
    insert.bind(1, m_key).run();
}

std::string SyncSessionTokens::signature(const std::string& payload) const
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), m_key.data(), int(m_key.size()), reinterpret_cast<const unsigned char*>(payload.data()),
         payload.size(), digest, &length);
    return crypto::base64UrlEncode(std::string_view(reinterpret_cast<const char*>(digest), length));
}

std::string SyncSessionTokens::issue(const std::string& kind, const Session& session, std::int64_t expires) const
{
    // A random part keeps two tokens of one second apart.
    const nlohmann::json claims{{"k", kind}, {"u", session.userId}, {"e", session.email}, {"x", expires},
                                {"n", crypto::randomToken(12)}};
    const std::string payload = crypto::base64UrlEncode(claims.dump());
    return kPrefix + payload + "." + signature(payload);
}

std::optional<SyncSessionTokens::Session> SyncSessionTokens::verify(const std::string& token, const std::string& kind,
                                                                    std::int64_t now) const
{
    const std::string prefix = kPrefix;
    if (token.rfind(prefix, 0) != 0)
        return std::nullopt;
    const auto dot = token.find('.', prefix.size());
    if (dot == std::string::npos)
        return std::nullopt;
    const std::string payload = token.substr(prefix.size(), dot - prefix.size());
    // The signature covers the encoded text, so it is compared before anything is decoded or
    // parsed.
    if (!crypto::constantTimeEquals(signature(payload), token.substr(dot + 1)))
        return std::nullopt;
    const auto text = crypto::base64UrlDecode(payload);
    if (!text)
        return std::nullopt;
    // With exceptions off, bad JSON gives a discarded value, which is_object() turns down below.
    const auto claims = nlohmann::json::parse(*text, nullptr, false);
    // The kind must match, so one kind of token can't stand in for another. Expiry is exclusive:
    // with "x" at 1000, a token passes at 999 and is refused at 1000.
    if (!claims.is_object() || claims.value("k", std::string()) != kind || !claims.contains("x")
        || !claims["x"].is_number_integer() || claims["x"].get<std::int64_t>() <= now || !claims["u"].is_string()
        || !claims["e"].is_string())
        return std::nullopt;
    return Session{claims["u"].get<std::string>(), claims["e"].get<std::string>()};
}

} // namespace devcloud
