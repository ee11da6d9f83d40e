/*
 * Keeps at most one pending refusal behind a mutex: set replaces it, and take hands out copies
 * until its count is spent.
 */
#include "SignInRefusal.h"

namespace devcloud {

void SignInRefusals::set(SignInRefusal refusal)
{
    std::lock_guard lock(m_mutex);
    m_refusal = std::move(refusal);
}

void SignInRefusals::clear()
{
    std::lock_guard lock(m_mutex);
    m_refusal.reset();
}

std::optional<SignInRefusal> SignInRefusals::take()
{
    std::lock_guard lock(m_mutex);
    if (!m_refusal)
        return std::nullopt;
    const SignInRefusal refusal = *m_refusal;
    // With times 2, the second take drops the refusal; 0 is never counted down.
    if (m_refusal->times > 0 && --m_refusal->times == 0)
        m_refusal.reset();
    return refusal;
}

} // namespace devcloud
