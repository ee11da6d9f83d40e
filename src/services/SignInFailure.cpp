/*
 * Turns the step at which a sign-in failed, and the client's error if there is one, into text to
 * show the user. The step selects the sentence; within a step, the error's domain or code refines
 * it, and an absent error gets a general wording. Advice on what to do next is appended where a
 * retry may help.
 */
#include "services/SignInFailure.h"

namespace {

// Both hints begin with a space because they are joined directly to a finished sentence.
const QString kTryAgain = QStringLiteral(" Try again in a moment.");
const QString kCheckConnection = QStringLiteral(" Check the internet connection and try again.");

bool isNetwork(const std::optional<cloud::Error>& error)
{
    return error && error->domain == cloud::ErrorDomain::network;
}

// A sentence ends with a full stop, whatever the client's text did.
QString sentence(QString text)
{
    text = text.trimmed();
    // "timeout " becomes "timeout." and "Done." stays as it is. Empty text stays empty, so no lone
    // full stop appears.
    if (!text.isEmpty() && !text.endsWith(QLatin1Char('.')))
        text += QLatin1Char('.');
    return text;
}

QString authorizationReason(const std::optional<cloud::Error>& error)
{
    if (!error)
        return QStringLiteral("The sign-in in the browser did not finish.") + kTryAgain;
    // Only the start of the description is compared, so any detail after the code word still
    // counts as a refusal by the person. Other answers are shown with their description in
    // brackets.
    if (error->domain == cloud::ErrorDomain::oauthAuthorization) {
        // The provider's own answer in the browser: "access_denied" is the person's "no".
        if (error->description.startsWith(QLatin1String("access_denied")))
            return QStringLiteral("Access was not granted in the browser.");
        return QStringLiteral("Google refused the sign-in in the browser (") + error->description + QStringLiteral(").");
    }
    // Tested before the code below, because codes are compared there without their domain: a
    // network error with code -3 would otherwise be reported as a browser that did not open.
    if (isNetwork(error))
        return QStringLiteral("Google's sign-in service could not be reached to finish the sign-in.") + kCheckConnection;
    if (error->code == -3) // the browser could not be opened
        return sentence(error->description) + QStringLiteral(" Open a web browser and try again.");
    return QStringLiteral("Google's sign-in service did not complete the sign-in.") + kTryAgain;
}

} // namespace

QString SignInFailure::reason() const
{
    switch (step) {
    case Step::Settings:
        return QStringLiteral("Sign-in with Google is not set up in this installation.");
    case Step::Discovery:
        if (isNetwork(error))
            return QStringLiteral("Google's sign-in service could not be reached.") + kCheckConnection;
        return QStringLiteral("Google's sign-in service could not be used.") + kTryAgain;
    case Step::Authorization:
        return authorizationReason(error);
    case Step::MissingTokens:
        return QStringLiteral("Google's answer did not hold the sign-in tokens.") + kTryAgain;
    case Step::HostedSignIn:
        if (!error)
            return QStringLiteral("The account service did not accept the sign-in.") + kTryAgain;
        // The service's own text is passed on, trimmed and closed with a full stop, and without a
        // hint to retry.
        return QStringLiteral("The account service did not accept the sign-in: ") + sentence(error->description);
    }
    return QString();
}
