/*
 * Issues and checks compact RS256 tokens of the form header.claims.signature. Signing encodes the
 * two JSON parts and signs that exact text; verification splits the token again, decodes it and
 * checks the signature over the same text. The claims are judged only after the signature holds,
 * and the first check that fails decides the reported Failure. Verification reports a bad token as
 * a result value, which describe turns into readable text.
 */
#include "Jwt.h"

#include "Crypto.h"
#include "HttpUtil.h"

#include <chrono>

namespace devcloud::jwt {

std::int64_t nowSeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string sign(const nlohmann::json& claims, const SigningKey& key)
{
    const nlohmann::json header = {{"alg", "RS256"}, {"kid", key.keyId()}, {"typ", "JWT"}};
    // The signature covers the encoded text, not the JSON, so input must go into the token
    // unchanged. dump throws on text that is not UTF-8, so the claims have to be valid UTF-8.
    const std::string input = crypto::base64UrlEncode(header.dump()) + "." + crypto::base64UrlEncode(claims.dump());
    return input + "." + crypto::base64UrlEncode(key.sign(input));
}

std::string_view describe(Failure failure)
{
    switch (failure) {
    case Failure::Malformed: return "the token is malformed";
    case Failure::UnknownKey: return "the token was signed with an unknown key";
    case Failure::BadSignature: return "the token's signature is invalid";
    case Failure::WrongIssuer: return "the token has the wrong issuer";
    case Failure::WrongAudience: return "the token has the wrong audience";
    case Failure::Expired: return "the token has expired";
    }
    return "the token is invalid";
}

// The key is held by reference and must outlive the verifier; issuer and audience are the
// verifier's own.
TokenVerifier::TokenVerifier(const SigningKey& key, std::string issuer, std::optional<std::string> audience)
    : m_key(key), m_issuer(std::move(issuer)), m_audience(std::move(audience))
{
}

namespace {
// Bad base64, text that is not JSON, JSON beyond the default bounds and JSON that is not an object
// all give nullopt, which verify reports as Malformed.
std::optional<nlohmann::json> decodeObject(std::string_view part)
{
    const auto bytes = crypto::base64UrlDecode(part);
    if (!bytes)
        return std::nullopt;
    auto value = http::parseJson(*bytes);
    if (value.is_discarded() || !value.is_object())
        return std::nullopt;
    return value;
}

// "aud" may be one string or an array of them, and one match is enough. Entries that are not
// strings are passed over, and a missing claim arrives as null and matches nothing.
bool audienceMatches(const nlohmann::json& aud, const std::string& expected)
{
    if (aud.is_string())
        return aud.get<std::string>() == expected;
    if (aud.is_array()) {
        for (const auto& a : aud)
            if (a.is_string() && a.get<std::string>() == expected)
                return true;
    }
    return false;
}
} // namespace

VerifyResult TokenVerifier::verify(std::string_view token, std::int64_t now) const
{
    // Exactly two dots are required. Without a first dot, second becomes npos too, so one test
    // covers both cases.
    const auto first = token.find('.');
    const auto second = first == std::string_view::npos ? first : token.find('.', first + 1);
    if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos)
        return VerifyResult::failed(Failure::Malformed);

    const auto header = decodeObject(token.substr(0, first));
    const auto claims = decodeObject(token.substr(first + 1, second - first - 1));
    const auto signature = crypto::base64UrlDecode(token.substr(second + 1));
    if (!header || !claims || !signature)
        return VerifyResult::failed(Failure::Malformed);
    // Only RS256: "none" or an HMAC algorithm must never be accepted.
    const auto alg = header->find("alg");
    if (alg == header->end() || *alg != "RS256")
        return VerifyResult::failed(Failure::Malformed);
    // A token without "kid" goes on to the signature check, as there is just one key to try.
    if (const auto kid = header->find("kid"); kid != header->end() && *kid != m_key.keyId())
        return VerifyResult::failed(Failure::UnknownKey);
    if (!m_key.verify(token.substr(0, second), *signature))
        return VerifyResult::failed(Failure::BadSignature);

    if (!claims->contains("iss") || !(*claims)["iss"].is_string() || (*claims)["iss"].get<std::string>() != m_issuer)
        return VerifyResult::failed(Failure::WrongIssuer);
    if (m_audience && !audienceMatches(claims->value("aud", nlohmann::json()), *m_audience))
        return VerifyResult::failed(Failure::WrongAudience);
    const auto exp = claims->find("exp");
    if (exp == claims->end() || !exp->is_number())
        return VerifyResult::failed(Failure::Malformed);
    // Expiry is exclusive and may be fractional: at now = 1000 an exp of 1000 has expired, while
    // 1000.5 is still valid.
    if (exp->get<double>() <= static_cast<double>(now))
        return VerifyResult::failed(Failure::Expired);
    return VerifyResult::success(*claims);
}

} // namespace devcloud::jwt
