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
        counter = rng->bounded(1u << 24);
    }
};

ProcessPart& processPart()
{
    static ProcessPart part;
    return part;
}

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

} // namespace

ObjectId ObjectId::generate()
{
    auto& part = processPart();
    Bytes b{};
    const auto seconds = static_cast<std::uint32_t>(QDateTime::currentSecsSinceEpoch());
    b[0] = static_cast<std::uint8_t>(seconds >> 24);
    b[1] = static_cast<std::uint8_t>(seconds >> 16);
    b[2] = static_cast<std::uint8_t>(seconds >> 8);
    b[3] = static_cast<std::uint8_t>(seconds);
    for (int i = 0; i < 5; ++i)
        b[4 + i] = part.random[i];
    const std::uint32_t count = part.counter.fetch_add(1) & 0xFFFFFF;
    b[9] = static_cast<std::uint8_t>(count >> 16);
    b[10] = static_cast<std::uint8_t>(count >> 8);
    b[11] = static_cast<std::uint8_t>(count);
    return ObjectId(b);
}

std::optional<ObjectId> ObjectId::fromString(const QString& text)
{
    if (text.size() != 24)
        return std::nullopt;
    Bytes b{};
    for (int i = 0; i < 12; ++i) {
        const int hi = hexValue(text[2 * i]);
        const int lo = hexValue(text[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        b[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return ObjectId(b);
}

QString ObjectId::toString() const
{
    static const char digits[] = "0123456789abcdef";
    QString out(24, QChar('0'));
    for (int i = 0; i < 12; ++i) {
        out[2 * i] = QChar(digits[m_bytes[i] >> 4]);
        out[2 * i + 1] = QChar(digits[m_bytes[i] & 0xF]);
    }
    return out;
}

std::uint32_t ObjectId::timestamp() const
{
    return (std::uint32_t(m_bytes[0]) << 24) | (std::uint32_t(m_bytes[1]) << 16)
        | (std::uint32_t(m_bytes[2]) << 8) | std::uint32_t(m_bytes[3]);
}

} // namespace store
