#pragma once

#include "cloud/Error.h"

#include <QDateTime>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

#include <optional>

namespace cloud {

// An OpenID provider's endpoints, as its discovery document names them.
struct ServiceConfiguration
{
    QUrl issuer;
    QUrl authorizationEndpoint;
    QUrl tokenEndpoint;
    QUrl jwksUri;

    QJsonObject toJson() const;
    // From a discovery document (or our own saved form, which uses its keys).
    static std::optional<ServiceConfiguration> fromJson(const QJsonObject& json);
};

// An authorization-code request with PKCE (S256), state and nonce, each made
// fresh and at random for every request.
struct AuthorizationRequest
{
    AuthorizationRequest(ServiceConfiguration configuration, QString clientId, QString clientSecret,
                         QStringList scopes, QUrl redirectUrl, QString responseType,
                         QMap<QString, QString> additionalParameters = {});

    ServiceConfiguration configuration;
    QString clientId;
    QString clientSecret;
    QStringList scopes;
    QUrl redirectUrl;
    QString responseType;
    QMap<QString, QString> additionalParameters;
    QString state;
    QString nonce;
    QString codeVerifier;

    QString codeChallenge() const;
    // The URL shown in the browser.
    QUrl authorizationRequestUrl() const;
};

// A request to the token endpoint: the code exchange or a refresh.
struct TokenRequest
{
    ServiceConfiguration configuration;
    QString grantType; // "authorization_code" or "refresh_token"
    QString clientId;
    QString clientSecret;
    QString code;
    QUrl redirectUrl;
    QString codeVerifier;
    QString refreshToken;
    // The nonce the ID token must carry (code exchange only).
    std::optional<QString> nonce;

    static TokenRequest codeExchange(const AuthorizationRequest& request, const QString& code);
    QUrlQuery body() const;
};

struct TokenResponse
{
    std::optional<QString> accessToken;
    std::optional<QDateTime> accessTokenExpirationDate;
    std::optional<QString> idToken;
    std::optional<QString> refreshToken;
    QString scope;
    QString tokenType;

    QJsonObject toJson() const;
    // From the token endpoint's answer (expires_in counted from now) or our saved form.
    static std::optional<TokenResponse> fromJson(const QJsonObject& json, const QDateTime& now);
};

// Checks an ID token's claims: issuer, audience (and authorized party when there
// are several audiences), expiry, issue time and nonce. The token comes straight
// from the token endpoint over TLS, which stands in for its signature.
std::optional<Error> validateIdToken(const QString& idToken, const QUrl& issuer, const QString& clientId,
                                     const std::optional<QString>& nonce, const QDateTime& now);

// A fresh random value: 32 bytes, base64url.
QString randomToken();

} // namespace cloud
