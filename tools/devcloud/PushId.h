#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>

namespace devcloud {

// Automatic child keys in the realtime database's style: 20 characters, 8 of
// milliseconds and 12 random, in an alphabet that sorts like the time; keys
// made in the same millisecond count up, so keys sort in creation order.
class PushIdGenerator
{
public:
    std::string next();
    std::string next(std::int64_t nowMs);

    static constexpr const char* kAlphabet = "-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";

private:
    std::mutex m_mutex;
    std::int64_t m_lastTime = -1;
    std::array<int, 12> m_lastRandom{};
};

} // namespace devcloud
