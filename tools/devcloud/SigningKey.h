#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

typedef struct evp_pkey_st EVP_PKEY;

namespace devcloud {

// An RSA key pair that signs tokens with RS256. Made on first start and kept
// in a PEM file (owner-only) so tokens stay valid across restarts.
class SigningKey
{
public:
    // Loads the key from `file`, or generates one and writes it there.
    static SigningKey loadOrCreate(const std::filesystem::path& file);

    const std::string& keyId() const { return m_keyId; }
    // RSASSA-PKCS1-v1_5 with SHA-256.
    std::string sign(std::string_view data) const;
    bool verify(std::string_view data, std::string_view signature) const;
    // The public half as a JSON Web Key (kty, kid, n, e, alg, use).
    nlohmann::json publicJwk() const;

private:
    struct Free { void operator()(EVP_PKEY* key) const; };
    explicit SigningKey(std::unique_ptr<EVP_PKEY, Free> key);

    std::unique_ptr<EVP_PKEY, Free> m_key;
    std::string m_keyId;
};

} // namespace devcloud
