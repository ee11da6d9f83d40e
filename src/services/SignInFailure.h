#pragma once

#include "cloud/Error.h"

#include <QString>

#include <optional>

// Why a Google sign-in did not complete, and how to say it to the person who
// tried: the step that failed and the client's error, when one came.
struct SignInFailure
{
    enum class Step {
        Settings,      // the installation's sign-in settings are empty
        Discovery,     // the provider's endpoints could not be read
        Authorization, // the browser, the provider's answer in it, or the exchange of its code
        MissingTokens, // the provider's answer lacks the ID or the access token
        HostedSignIn,  // the account service refused Google's tokens
    };

    Step step = Step::Authorization;
    std::optional<cloud::Error> error;

    // What went wrong in words a person can act on; never empty.
    QString reason() const;
    // The client's own description, for the developer's log; empty without an error.
    QString detail() const { return error ? error->localizedDescription() : QString(); }
};
