/*
 * Makes object ids and converts them to and from hex text. generate joins the clock with a
 * ProcessPart shared by all threads, whose atomic counter tells ids of the same second apart. Both
 * parsers go through parseHex, and toString through hexDigits.
 */
#include "store/ObjectId.h"

#include <QDateTime>
#include <QRandomGenerator>

#include <atomic>

namespace store {

namespace {

struct ProcessPart
{
    std::array<std::uint8_t, 5> random{};
    std::atomic<std::uint32_t> counter{0};

    ProcessPart()
    {
        auto* rng = QRandomGenerator::system();
        for (auto& b : random)
            b = static_cast<std::uint8_t>(rng->bounded(256));
        // Below 2^24, to fit the three bytes it gets in the id.
        counter = rng->bounded(1u << 24);
    }
};

ProcessPart& processPart()
{
    // Filled when the first id is generated; the language runs this initialization once even when
    // threads race for it.
    static ProcessPart part;
    return part;
}

// Takes a whole UTF-16 unit, so a character beyond Latin-1 is not cut down to one that looks like
// a digit.
int hexValue(char16_t u)
{
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

char16_t unit(QChar c) { return c.unicode(); }
char16_t unit(char c) { return static_cast<unsigned char>(c); }

template <class Text>
std::optional<ObjectId> parseHex(const Text& text)
{
    if (text.size() != 24)
        return std::nullopt;
    ObjectId::Bytes b{};
    for (int i = 0; i < 12; ++i) {
        // Two digits make a byte, high one first: 4f is 4 * 16 + 15 = 79.
        const int hi = hexValue(unit(text[2 * i]));
        const int lo = hexValue(unit(text[2 * i + 1]));
        if (hi < 0 || lo < 0)
            return std::nullopt;
        b[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return ObjectId(b);
}

} // namespace

ObjectId ObjectId::generate()
{
    auto& part = processPart();
    Bytes b{};
    const auto seconds = static_cast<std::uint32_t>(QDateTime::currentSecsSinceEpoch());
    // High byte first, so that comparing ids byte by byte orders them by second.
    b[0] = static_cast<std::uint8_t>(seconds >> 24);
    b[1] = static_cast<std::uint8_t>(seconds >> 16);
    b[2] = static_cast<std::uint8_t>(seconds >> 8);
    b[3] = static_cast<std::uint8_t>(seconds);
    for (int i = 0; i < 5; ++i)
        b[4 + i] = part.random[i];
    // fetch_add gives concurrent calls different counts; the mask takes the count from 0xFFFFFF
    // back to 0.
    const std::uint32_t count = part.counter.fetch_add(1) & 0xFFFFFF;
    b[9] = static_cast<std::uint8_t>(count >> 16);
    b[10] = static_cast<std::uint8_t>(count >> 8);
    b[11] = static_cast<std::uint8_t>(count);
    return ObjectId(b);
}

std::optional<ObjectId> ObjectId::fromString(const QString& text)
{
    return parseHex(QStringView(text));
}

std::optional<ObjectId> ObjectId::fromHexDigits(std::string_view digits)
{
    return parseHex(digits);
}

std::array<char, 24> ObjectId::hexDigits() const
{
    static const char digits[] = "0123456789abcdef";
    std::array<char, 24> out{};
    for (int i = 0; i < 12; ++i) {
        out[2 * i] = digits[m_bytes[i] >> 4];
        out[2 * i + 1] = digits[m_bytes[i] & 0xF];
    }
    return out;
}

QString ObjectId::toString() const
{
    const auto digits = hexDigits();
    return QString::fromLatin1(digits.data(), qsizetype(digits.size()));
}

std::uint32_t ObjectId::timestamp() const
{
    return (std::uint32_t(m_bytes[0]) << 24) | (std::uint32_t(m_bytes[1]) << 16)
        | (std::uint32_t(m_bytes[2]) << 8) | std::uint32_t(m_bytes[3]);
}

} // namespace store
