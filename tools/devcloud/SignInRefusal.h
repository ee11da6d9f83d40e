#pragma once

#include <mutex>
#include <optional>
#include <string>

namespace devcloud {

// How the hosted sign-in refuses a valid Google credential in a 200 answer, as
// the service does when asked to return the IdP credential: the e-mail belongs
// to an account of another sign-in method ("needConfirmation"), or another
// refusal named by "errorMessage".
struct SignInRefusal
{
    bool needConfirmation = false;
    std::optional<std::string> errorMessage;
    // How many sign-ins it answers; 0 means every one until reset.
    int times = 1;
};

// The refusal that tests asked for through the control interface.
class SignInRefusals
{
public:
    void set(SignInRefusal refusal);
    void clear();
    // The refusal for this sign-in, used up once.
    std::optional<SignInRefusal> take();

private:
    std::mutex m_mutex;
    std::optional<SignInRefusal> m_refusal;
};

} // namespace devcloud
