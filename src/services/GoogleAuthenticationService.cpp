/*
 * Signs in twice in a row: the browser authorization kept by the shared GCorvane comes first, then
 * the tokens found there are used to sign in to the hosted service. Each step starts the next from
 * a callback, and the caller's completion gets either success or the step that failed.
 */
#include "services/GoogleAuthenticationService.h"

#include "cloud/HostedAuth.h"
#include "services/GCorvane.h"

GoogleAuthenticationService& GoogleAuthenticationService::shared()
{
    static GoogleAuthenticationService service;
    return service;
}

void GoogleAuthenticationService::signInWithGoogle(Completion completion)
{
    GCorvane::shared().startAuthorization([this, completion](bool success, const std::optional<SignInFailure>& failure) {
        handleGoogleAuthorization(success, failure, completion);
    });
}

void GoogleAuthenticationService::handleGoogleAuthorization(bool success, std::optional<SignInFailure> failure,
                                                            Completion completion)
{
    // A reported success still needs a valid authorization. If that is lacking and no failure came
    // along, the caller gets MissingTokens.
    if (success && GCorvane::shared().hasValidAuthorization())
        signInWithGoogleTokens(completion);
    else
        completion(false, failure.value_or(SignInFailure{SignInFailure::Step::MissingTokens, std::nullopt}));
}

void GoogleAuthenticationService::signInWithGoogleTokens(Completion completion)
{
    const auto& authorization = GCorvane::shared().authorization();
    // Either link of the chain may be null; an empty optional then stands in, and the const
    // reference keeps that temporary alive to the end of the method.
    const auto& tokens = authorization && authorization->authState() ? authorization->authState()->lastTokenResponse()
                                                                      : std::optional<cloud::TokenResponse>();
    if (!tokens || !tokens->idToken || !tokens->accessToken)
        return completion(false, SignInFailure{SignInFailure::Step::MissingTokens, std::nullopt});
    const cloud::GoogleCredential credential{*tokens->idToken, *tokens->accessToken};
    cloud::HostedAuth::auth().signIn(credential, [completion](std::optional<QString> error) {
        if (error)
            completion(false, SignInFailure{SignInFailure::Step::HostedSignIn, cloud::Error{QStringLiteral("HostedAuth"), 0, *error}});
        else
            completion(true, std::nullopt);
    });
}
