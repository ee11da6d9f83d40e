#pragma once

#include <QString>

#include <functional>
#include <optional>

// Turns a completed Google authorization into a sign-in with the hosted
// authentication service. Used by the sign-in sheet.
class GoogleAuthenticationService
{
public:
    // (success, the error's description when the hosted sign-in failed).
    using Completion = std::function<void(bool success, std::optional<QString> error)>;

    static GoogleAuthenticationService& shared();

    // Throws GCorvaneError when the OAuth settings are empty.
    void signInWithGoogle(Completion completion);
    void handleGoogleAuthorization(bool success, Completion completion);
    void signInWithGoogleTokens(Completion completion);
};
