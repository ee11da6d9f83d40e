#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

// What a Sign in with Apple request answers: an Apple ID credential (with its
// identity token, when it carries one) or a credential of another kind.
struct AppleIDCredential
{
    std::optional<QByteArray> identityToken;
};

struct AppleAuthorization
{
    std::optional<AppleIDCredential> appleIDCredential;
};

// Handles the answer of a Sign in with Apple request. Nothing in the program
// starts such a request, so these handlers only run when called directly.
class AppleAuthenticationService
{
public:
    std::optional<QString> currentNonce;
    std::function<void(bool success, std::optional<QString> error)> completion;

    void didCompleteWithAuthorization(const AppleAuthorization& authorization);
    void didCompleteWithError(const QString& errorDescription);
    // The first of the application's windows that is active; none when none is.
    QWidget* presentationAnchor() const;
};
