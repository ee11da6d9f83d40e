#pragma once

#include <QString>

namespace cloud {

// An error of a hosted-service or OAuth client. The description never holds a
// token, code, secret or a URL that could carry one.
struct Error
{
    QString domain;
    int code = 0;
    QString description;

    const QString& localizedDescription() const { return description; }
};

namespace ErrorDomain {
inline const QString network = QStringLiteral("Network");
// Discovery, malformed answers, ID-token checks, insecure endpoints.
inline const QString oauthGeneral = QStringLiteral("OAuthGeneral");
// The authorization server refused in the redirect (error=...).
inline const QString oauthAuthorization = QStringLiteral("OAuthAuthorization");
// The token endpoint answered an OAuth error.
inline const QString oauthToken = QStringLiteral("OAuthToken");
} // namespace ErrorDomain

} // namespace cloud
