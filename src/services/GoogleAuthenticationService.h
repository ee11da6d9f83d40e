#pragma once

#include "services/SignInFailure.h"

#include <functional>
#include <optional>

// Turns a completed Google authorization into a sign-in with the hosted
// authentication service. Used by the sign-in sheet.
class GoogleAuthenticationService
{
public:
    // (success, why the sign-in failed).
    using Completion = std::function<void(bool success, std::optional<SignInFailure> failure)>;

    static GoogleAuthenticationService& shared();

    // Throws GCorvaneError when the OAuth settings are empty.
    void signInWithGoogle(Completion completion);
    void handleGoogleAuthorization(bool success, std::optional<SignInFailure> failure, Completion completion);
    void signInWithGoogleTokens(Completion completion);
};
