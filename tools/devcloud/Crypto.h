#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace devcloud::crypto {

// Base64 with the URL-safe alphabet and no padding (JWT, PKCE, JWK).
std::string base64UrlEncode(std::string_view bytes);
// Accepts input with or without padding; nothing for characters outside the alphabet.
std::optional<std::string> base64UrlDecode(std::string_view text);

std::string randomBytes(std::size_t count);
// A random token of `bytes` random bytes, base64url-encoded.
std::string randomToken(std::size_t bytes);

std::string sha256(std::string_view data);
// Lower-case hex of the SHA-256 digest; how secrets are kept in the database.
std::string sha256Hex(std::string_view data);

// Compares without an early exit, for secrets.
bool constantTimeEquals(std::string_view a, std::string_view b);

} // namespace devcloud::crypto
