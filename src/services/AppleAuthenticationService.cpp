/*
 * Turns the answer of an Apple sign-in into a sign-in with the hosted account service and reports
 * the outcome through the completion callback. currentNonce has to be set before the authorization
 * arrives, since it is passed on with the token.
 */
#include "services/AppleAuthenticationService.h"

#include "cloud/HostedAuth.h"
#include "platform/Console.h"

#include <QApplication>
#include <QStringDecoder>
#include <QWidget>

void AppleAuthenticationService::didCompleteWithAuthorization(const AppleAuthorization& authorization)
{
    std::optional<QString> tokenText;
    // A missing credential, nonce or token, like a token that is not valid UTF-8, leaves tokenText
    // empty and ends as "Invalid credentials".
    if (authorization.appleIDCredential && currentNonce && authorization.appleIDCredential->identityToken) {
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString text = decoder.decode(*authorization.appleIDCredential->identityToken);
        if (!decoder.hasError())
            tokenText = text;
    }
    if (!tokenText) {
        if (completion)
            completion(false, QStringLiteral("Invalid credentials"));
        return;
    }
    const cloud::OAuthCredential credential{QStringLiteral("apple.com"), *tokenText, *currentNonce};
    // The callback is copied into the lambda, so the later answer does not touch this object or a
    // completion set meanwhile.
    cloud::HostedAuth::auth().signInWithOAuthCredential(credential, [completion = completion](std::optional<QString> error) {
        if (!completion)
            return;
        if (error)
            completion(false, error);
        else
            completion(true, std::nullopt);
    });
}

void AppleAuthenticationService::didCompleteWithError(const QString& errorDescription)
{
    platform::Console::print(errorDescription);
    if (completion)
        completion(false, errorDescription);
}

QWidget* AppleAuthenticationService::presentationAnchor() const
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isWindow() && window->isActiveWindow())
            return window;
    }
    return nullptr;
}
