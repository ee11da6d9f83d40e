#pragma once

#include "cloud/HttpClient.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace cloud {

// A refusal or failure of the hosted authentication service, by case, with the
// text a person reads. The text never repeats what the service echoed back (it
// may hold a token or an address); only the service's upper-case code is named.
struct HostedAuthError
{
    enum class Code {
        networkError,
        malformedAnswer,
        // The e-mail address belongs to an account of another sign-in method ("needConfirmation").
        accountExistsWithDifferentCredential,
        credentialAlreadyInUse,
        emailAlreadyInUse,
        invalidCredential,
        userTokenExpired,
        userDisabled,
        userNotFound,
        operationNotAllowed,
        invalidApiKey,
        tooManyRequests,
        quotaExceeded,
        // Another refusal: `serviceCode` names it when the service gave a code.
        refused,
    };

    Code code = Code::refused;
    QString serviceCode;
    int status = 0;

    QString description() const;

    // The error of an answer that is not a success.
    static HostedAuthError fromFailure(const HttpClient::Response& response);
    // The refusal that a successful (200) sign-in answer may carry instead of a
    // user: "needConfirmation", or an "errorMessage"; none when it carries neither.
    static std::optional<HostedAuthError> fromSignInAnswer(const QJsonObject& answer);
};

} // namespace cloud
