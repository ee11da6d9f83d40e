/*
 * Counts the bytes that request bodies hold, under one mutex. take() waits on a condition variable
 * until fits() agrees, and a Share's destructor returns its bytes through giveBack(), which wakes
 * the waiters.
 */
#include "BodyBudget.h"

namespace devcloud {

BodyBudget::Share::~Share()
{
    if (m_budget)
        m_budget->giveBack(m_bytes);
}

BodyBudget::BodyBudget(std::size_t bytes, std::function<void()> onDrained, std::size_t drainAfter)
    : m_bytes(bytes), m_largeBytes(bytes / 4 * 3), m_onDrained(std::move(onDrained)), m_drainAfter(drainAfter)
{
}

bool BodyBudget::fits(std::size_t bytes) const
{
    const std::size_t limit = bytes <= kSmallBytes ? m_bytes : m_largeBytes;
    // Subtracting from the limit avoids an overflowing sum. With a 64 MiB budget, large bodies fit
    // up to 48 MiB in use and small ones up to 64.
    return bytes <= limit && m_used <= limit - bytes;
}

std::optional<BodyBudget::Share> BodyBudget::take(std::size_t bytes, std::chrono::milliseconds wait)
{
    std::unique_lock lock(m_mutex);
    if (!m_room.wait_for(lock, wait, [&] { return fits(bytes); }))
        return std::nullopt;
    m_used += bytes;
    return Share(*this, bytes);
}

void BodyBudget::giveBack(std::size_t bytes)
{
    bool drained = false;
    {
        std::lock_guard lock(m_mutex);
        m_used -= bytes;
        m_sinceDrained += bytes;
        if ((m_used == 0 && m_sinceDrained >= m_drainAfter) || m_sinceDrained >= m_bytes) {
            m_sinceDrained = 0;
            drained = true;
        }
    }
    m_room.notify_all();
    if (drained && m_onDrained)
        m_onDrained();
}

} // namespace devcloud
