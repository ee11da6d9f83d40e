#pragma once

#include <mutex>
#include <optional>
#include <string>

namespace devcloud {

// A Google account as the OpenID provider knows it.
struct GoogleUser
{
    std::string sub;
    std::optional<std::string> email;
    std::optional<std::string> name;
    std::optional<std::string> picture;
    // Whether the provider vouches for the e-mail address.
    bool emailVerified = true;
};

// The account the authorize endpoint signs in; tests choose it through the
// control interface.
class SignInUserChoice
{
public:
    explicit SignInUserChoice(const std::string& baseUrl);

    GoogleUser current() const;
    void choose(GoogleUser user);
    void reset();

    static GoogleUser defaultUser(const std::string& baseUrl);

private:
    mutable std::mutex m_mutex;
    const GoogleUser m_default;
    GoogleUser m_user;
};

} // namespace devcloud
