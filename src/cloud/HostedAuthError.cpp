/*
 * Turns refusals of the hosted authentication service into a fixed set of cases and gives each
 * case the sentence a person reads. A failed HTTP answer enters through fromFailure and a
 * successful sign-in answer through fromSignInAnswer; both pass the service's message to
 * fromMessage, which looks up its leading code. The text is built later, in description(), from
 * the case, the service code and the HTTP status, so those three values are all an error carries.
 * Nothing of the raw message survives except a code that is known or looks like one.
 */
#include "cloud/HostedAuthError.h"

#include <QRegularExpression>

#include <map>

namespace cloud {

namespace {

const QString kCredentialInvalid = QStringLiteral("The user's credential is no longer valid. The user must sign in again.");

// A service message starts with its code ("INVALID_IDP_RESPONSE : ..."); the
// case of that code, or `refused`.
HostedAuthError fromMessage(const QString& message, int status)
{
    using Code = HostedAuthError::Code;
    // This message is a sentence without a code, so it is tested first. Cut at the first space it
    // would give "API", which passes the upper-case pattern below and would be reported as an
    // unknown refusal.
    if (message.startsWith(QLatin1String("API key not valid")))
        return HostedAuthError{Code::invalidApiKey, {}, status};
    // Cut at the first space, then at the first colon, so both "USER_DISABLED : text" and
    // "USER_DISABLED: text" give "USER_DISABLED". A message without either is taken whole.
    const QString code = message.section(QLatin1Char(' '), 0, 0).section(QLatin1Char(':'), 0, 0).trimmed();
    static const std::map<QString, Code> codes = {
        {"INVALID_IDP_RESPONSE", Code::invalidCredential},
        {"INVALID_ID_TOKEN", Code::userTokenExpired},
        {"TOKEN_EXPIRED", Code::userTokenExpired},
        {"INVALID_REFRESH_TOKEN", Code::userTokenExpired},
        {"INVALID_GRANT_TYPE", Code::userTokenExpired},
        {"MISSING_REFRESH_TOKEN", Code::userTokenExpired},
        {"USER_DISABLED", Code::userDisabled},
        {"USER_NOT_FOUND", Code::userNotFound},
        {"OPERATION_NOT_ALLOWED", Code::operationNotAllowed},
        {"INVALID_API_KEY", Code::invalidApiKey},
        {"TOO_MANY_ATTEMPTS_TRY_LATER", Code::tooManyRequests},
        {"QUOTA_EXCEEDED", Code::quotaExceeded},
        {"FEDERATED_USER_ID_ALREADY_LINKED", Code::credentialAlreadyInUse},
        {"EMAIL_EXISTS", Code::emailAlreadyInUse},
    };
    // The code is kept for known cases too, although description() reads it only for a refusal
    // that has no case of its own.
    if (const auto it = codes.find(code); it != codes.end())
        return HostedAuthError{it->second, code, status};
    // Codes are upper-case words; anything else is not repeated, it may echo input.
    static const QRegularExpression codePattern(QStringLiteral("^[A-Z_]{1,64}$"));
    // A code such as "SOME_NEW_CODE" is kept and named to the user; "Invalid", or a word with
    // digits in it, leaves the code empty, and description() then falls back to the status.
    return HostedAuthError{Code::refused, codePattern.match(code).hasMatch() ? code : QString(), status};
}

} // namespace

// Each case but `refused` returns its own fixed text from the switch. Only `refused` leaves it,
// and the text then depends on the service code first and the status second.
QString HostedAuthError::description() const
{
    switch (code) {
    case Code::networkError:
        return QStringLiteral("Network error (such as timeout, interrupted connection or unreachable host) has occurred.");
    case Code::malformedAnswer:
        return QStringLiteral("The hosted authentication service sent an answer that could not be read.");
    case Code::accountExistsWithDifferentCredential:
        return QStringLiteral("An account already exists with this email address under another sign-in method. "
                              "Sign in with the method used before for this address.");
    case Code::credentialAlreadyInUse:
        return QStringLiteral("This credential is already associated with a different user account.");
    case Code::emailAlreadyInUse:
        return QStringLiteral("The email address is already in use by another account.");
    case Code::invalidCredential:
        return QStringLiteral("The supplied auth credential is malformed or has expired.");
    case Code::userTokenExpired:
        return kCredentialInvalid;
    case Code::userDisabled:
        return QStringLiteral("The user account has been disabled by an administrator.");
    case Code::userNotFound:
        return QStringLiteral("There is no user record corresponding to this identifier. The user may have been deleted.");
    case Code::operationNotAllowed:
        return QStringLiteral("The given sign-in provider is disabled for this project.");
    case Code::invalidApiKey:
        return QStringLiteral("An invalid API Key was supplied in the request.");
    case Code::tooManyRequests:
        return QStringLiteral("We have blocked all requests from this device due to unusual activity. Try again later.");
    case Code::quotaExceeded:
        return QStringLiteral("The quota for this operation has been exceeded.");
    case Code::refused:
        break;
    }
    if (!serviceCode.isEmpty())
        return QStringLiteral("The hosted authentication service refused the request (%1).").arg(serviceCode);
    // A refusal can arrive inside a 200 answer, through fromSignInAnswer. Naming that status would
    // read like a success, so the number is given only outside 200 to 299, for example for a 503
    // without a readable message.
    if (status >= 200 && status < 300)
        return QStringLiteral("The hosted authentication service refused the request.");
    return QStringLiteral("The hosted authentication service answered with the status %1.").arg(status);
}

HostedAuthError HostedAuthError::fromFailure(const HttpClient::Response& response)
{
    // Without an HTTP answer there is no body to read, so this comes before the JSON is looked at.
    if (response.networkError)
        return HostedAuthError{Code::networkError, {}, response.status};
    const auto json = response.jsonObject();
    // Looking up a missing or differently typed value gives an empty object or string in Qt, so a
    // body that is not JSON, lacks "error" or has a plain string there ends as an empty message
    // and a refusal known by its status alone.
    const QString message = json ? json->value("error").toObject().value("message").toString() : QString();
    if (message.isEmpty())
        return HostedAuthError{Code::refused, {}, response.status};
    return fromMessage(message, response.status);
}

std::optional<HostedAuthError> HostedAuthError::fromSignInAnswer(const QJsonObject& answer)
{
    // Tested before "errorMessage", so an answer carrying both is reported as an existing account.
    // A missing or non-boolean value counts as false.
    if (answer.value("needConfirmation").toBool())
        return HostedAuthError{Code::accountExistsWithDifferentCredential, {}, 200};
    const QString message = answer.value("errorMessage").toString();
    if (!message.isEmpty())
        return fromMessage(message, 200);
    return std::nullopt;
}

} // namespace cloud
