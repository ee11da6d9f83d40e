/*
 * Loads an RSA private key from a PEM file, or generates and saves one, then signs and verifies
 * with it and exports its public half as a JWK. Both ways of getting a key end in the constructor,
 * which computes the key id. Signatures use SHA-256 with OpenSSL's default RSA padding, which is
 * what the "RS256" in the JWK announces.
 */
#include "SigningKey.h"

#include "Crypto.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

namespace devcloud {

namespace {
// These deleters let unique_ptr free the OpenSSL handles on every way out, exceptions included.
struct BioFree { void operator()(BIO* b) const { BIO_free(b); } };
struct MdCtxFree { void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); } };
struct BnFree { void operator()(BIGNUM* b) const { BN_free(b); } };

std::string bignumParam(EVP_PKEY* key, const char* name)
{
    // Starting from null makes OpenSSL allocate the number, which the caller then has to free.
    BIGNUM* raw = nullptr;
    if (EVP_PKEY_get_bn_param(key, name, &raw) != 1)
        throw std::runtime_error("cannot read the RSA key");
    std::unique_ptr<BIGNUM, BnFree> bn(raw);
    std::string bytes(static_cast<std::size_t>(BN_num_bytes(bn.get())), '\0');
    // Writes big-endian bytes without leading zeros, the form a JWK wants: 65537 becomes 01 00 01.
    BN_bn2bin(bn.get(), reinterpret_cast<unsigned char*>(bytes.data()));
    return bytes;
}

void writePrivateKey(EVP_PKEY* key, const std::filesystem::path& file)
{
    // Written beside the target and renamed, so a crash never leaves half a key.
    const std::filesystem::path temp = file.string() + ".tmp";
    // A temporary file left by a crash would make the O_EXCL open below fail.
    std::filesystem::remove(temp);
    // The mode applies from creation on, so the key is at no moment readable by other users.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::runtime_error("cannot write the key file " + temp.string());
    FILE* f = ::fdopen(fd, "w");
    // Once fdopen succeeds, fclose closes the descriptor too; only on failure is it closed by
    // hand.
    if (!f) {
        ::close(fd);
        throw std::runtime_error("cannot write the key file " + temp.string());
    }
    const bool written = PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    // fclose flushes the buffer, so a full disk may show up only here; it also runs when the PEM
    // write failed.
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed)
        throw std::runtime_error("cannot write the key file " + temp.string());
    std::filesystem::rename(temp, file);
}
} // namespace

void SigningKey::Free::operator()(EVP_PKEY* key) const
{
    EVP_PKEY_free(key);
}

SigningKey SigningKey::loadOrCreate(const std::filesystem::path& file)
{
    if (std::filesystem::exists(file)) {
        std::unique_ptr<BIO, BioFree> bio(BIO_new_file(file.c_str(), "r"));
        if (!bio)
            throw std::runtime_error("cannot read the key file " + file.string());
        std::unique_ptr<EVP_PKEY, Free> key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
        // A damaged or foreign file throws instead of being replaced, since a new key would no
        // longer verify signatures made with the old one.
        if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA)
            throw std::runtime_error("the key file " + file.string() + " holds no RSA private key");
        return SigningKey(std::move(key));
    }
    std::unique_ptr<EVP_PKEY, Free> key(EVP_RSA_gen(2048));
    if (!key)
        throw std::runtime_error("cannot generate an RSA key");
    // Saved before it is returned, so no key is used that the next start could not load.
    writePrivateKey(key.get(), file);
    return SigningKey(std::move(key));
}

SigningKey::SigningKey(std::unique_ptr<EVP_PKEY, Free> key) : m_key(std::move(key))
{
    // The key id is derived from the public key, so it is stable for the file.
    unsigned char* der = nullptr;
    // With der null, i2d_PUBKEY allocates the buffer itself, hence the OPENSSL_free below.
    const int length = i2d_PUBKEY(m_key.get(), &der);
    if (length <= 0)
        throw std::runtime_error("cannot encode the public key");
    const std::string digest = crypto::sha256Hex(std::string_view(reinterpret_cast<char*>(der), static_cast<std::size_t>(length)));
    OPENSSL_free(der);
    m_keyId = digest.substr(0, 40);
}

std::string SigningKey::sign(std::string_view data) const
{
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    std::size_t length = 0;
    // The call with a null buffer only asks for the largest signature size, 256 bytes for a
    // 2048-bit key; the second call signs and sets the real length.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, m_key.get()) != 1
        || EVP_DigestSign(ctx.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1)
        throw std::runtime_error("cannot sign");
    std::string signature(length, '\0');
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1)
        throw std::runtime_error("cannot sign");
    signature.resize(length);
    return signature;
}

bool SigningKey::verify(std::string_view data, std::string_view signature) const
{
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, m_key.get()) != 1)
        return false;
    // Only 1 means a match. A mismatch gives 0 and an error may give a negative value, which a
    // plain conversion to bool would take as true.
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                            reinterpret_cast<const unsigned char*>(data.data()), data.size())
        == 1;
}

// Exports only the modulus and the public exponent, so no private part leaves the key.
nlohmann::json SigningKey::publicJwk() const
{
    return {
        {"kty", "RSA"},
        {"kid", m_keyId},
        {"n", crypto::base64UrlEncode(bignumParam(m_key.get(), OSSL_PKEY_PARAM_RSA_N))},
        {"e", crypto::base64UrlEncode(bignumParam(m_key.get(), OSSL_PKEY_PARAM_RSA_E))},
        {"alg", "RS256"},
        {"use", "sig"},
    };
}

} // namespace devcloud
