#pragma once

#include <QString>

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>

namespace store {

// A 12-byte object id: 4 bytes of seconds since the epoch (big-endian), 5 random
// bytes chosen once per process, and a 3-byte counter that starts at a random value.
class ObjectId
{
public:
    using Bytes = std::array<std::uint8_t, 12>;

    ObjectId() = default; // all zero
    explicit ObjectId(const Bytes& bytes) : m_bytes(bytes) {}

    static ObjectId generate();
    // The 24 lower-case hex digits; upper case is accepted too. Anything else gives nothing.
    static std::optional<ObjectId> fromString(const QString& text);
    // The same from the digits as stored, without making a text first.
    static std::optional<ObjectId> fromHexDigits(std::string_view digits);

    QString toString() const;
    // The 24 lower-case hex digits, as stored.
    std::array<char, 24> hexDigits() const;
    const Bytes& bytes() const { return m_bytes; }
    std::uint32_t timestamp() const;

    auto operator<=>(const ObjectId&) const = default;

private:
    Bytes m_bytes{};
};

} // namespace store
