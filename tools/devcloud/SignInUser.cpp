/*
 * Holds the account to sign in behind a mutex; current returns a copy, so callers keep no
 * reference into the guarded state.
 */
#include "SignInUser.h"

namespace devcloud {

GoogleUser SignInUserChoice::defaultUser(const std::string& baseUrl)
{
    return GoogleUser{"100000000000000000001", "dev.user@example.com", "Dev User", baseUrl + "/photos/dev-user.png"};
}

// m_default is declared before m_user, so it is already built when m_user copies it.
SignInUserChoice::SignInUserChoice(const std::string& baseUrl) : m_default(defaultUser(baseUrl)), m_user(m_default)
{
}

GoogleUser SignInUserChoice::current() const
{
    std::lock_guard lock(m_mutex);
    return m_user;
}

void SignInUserChoice::choose(GoogleUser user)
{
    std::lock_guard lock(m_mutex);
    m_user = std::move(user);
}

void SignInUserChoice::reset()
{
    std::lock_guard lock(m_mutex);
    m_user = m_default;
}

} // namespace devcloud
