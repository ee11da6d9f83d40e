#pragma once

#include "SigningKey.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace devcloud::jwt {

std::int64_t nowSeconds();

// A compact JWS with the header {"alg":"RS256","kid":...,"typ":"JWT"}.
std::string sign(const nlohmann::json& claims, const SigningKey& key);

enum class Failure { Malformed, UnknownKey, BadSignature, WrongIssuer, WrongAudience, Expired };
std::string_view describe(Failure failure);

// The claims of a token that passed every check, or why it failed.
class VerifyResult
{
public:
    static VerifyResult success(nlohmann::json claims) { return VerifyResult(std::move(claims), std::nullopt); }
    static VerifyResult failed(Failure failure) { return VerifyResult({}, failure); }

    bool ok() const { return !m_failure; }
    const nlohmann::json& claims() const { return m_claims; }
    std::optional<Failure> failure() const { return m_failure; }

private:
    VerifyResult(nlohmann::json claims, std::optional<Failure> failure) : m_claims(std::move(claims)), m_failure(failure) {}
    nlohmann::json m_claims;
    std::optional<Failure> m_failure;
};

// Checks the RS256 signature against one key, then issuer, audience and expiry.
// Services verify the tokens of another service through one of these.
class TokenVerifier
{
public:
    // Without an audience any "aud" is accepted.
    TokenVerifier(const SigningKey& key, std::string issuer, std::optional<std::string> audience);

    VerifyResult verify(std::string_view token) const { return verify(token, nowSeconds()); }
    VerifyResult verify(std::string_view token, std::int64_t now) const;

    const std::string& issuer() const { return m_issuer; }

private:
    const SigningKey& m_key;
    std::string m_issuer;
    std::optional<std::string> m_audience;
};

} // namespace devcloud::jwt
