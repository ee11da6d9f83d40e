#include "PushId.h"

#include "Crypto.h"

#include <chrono>

namespace devcloud {

std::string PushIdGenerator::next()
{
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
    return next(now.count());
}

std::string PushIdGenerator::next(std::int64_t nowMs)
{
    std::lock_guard lock(m_mutex);
    // A clock that steps back must not break the order of keys.
    if (nowMs < m_lastTime)
        nowMs = m_lastTime;
    if (nowMs == m_lastTime) {
        int i = 11;
        for (; i >= 0 && m_lastRandom[i] == 63; --i)
            m_lastRandom[i] = 0;
        if (i >= 0) {
            ++m_lastRandom[i];
        } else {
            // All 12 random characters ran over: move to the next millisecond.
            ++nowMs;
        }
    }
    if (nowMs != m_lastTime) {
        const std::string bytes = crypto::randomBytes(12);
        for (int i = 0; i < 12; ++i)
            m_lastRandom[i] = static_cast<unsigned char>(bytes[i]) % 64;
    }
    m_lastTime = nowMs;

    std::string id(20, '-');
    std::int64_t t = nowMs;
    for (int i = 7; i >= 0; --i) {
        id[i] = kAlphabet[t % 64];
        t /= 64;
    }
    for (int i = 0; i < 12; ++i)
        id[8 + i] = kAlphabet[m_lastRandom[i]];
    return id;
}

} // namespace devcloud
