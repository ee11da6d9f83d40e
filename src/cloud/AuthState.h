#pragma once

#include "cloud/Error.h"
#include "cloud/OAuth.h"

#include <QJsonObject>

#include <functional>
#include <memory>
#include <optional>

namespace cloud {

class AuthState;
class OAuthClient;

class AuthStateChangeDelegate
{
public:
    virtual ~AuthStateChangeDelegate() = default;
    virtual void didChangeState(AuthState& state) = 0;
};

class AuthStateErrorDelegate
{
public:
    virtual ~AuthStateErrorDelegate() = default;
    // The provider refused the authorization (for example a revoked refresh token).
    virtual void didEncounterAuthorizationError(AuthState& state, const Error& error) = 0;
};

// The outcome of an authorization: the provider, the client it was made for,
// and the last token response. Delegates are not owned and must outlive their
// registration (or unregister).
class AuthState : public std::enable_shared_from_this<AuthState>
{
public:
    AuthState(ServiceConfiguration configuration, QString clientId, QString clientSecret, TokenResponse tokenResponse);

    const ServiceConfiguration& configuration() const { return m_configuration; }
    const QString& clientId() const { return m_clientId; }
    const std::optional<TokenResponse>& lastTokenResponse() const { return m_lastTokenResponse; }
    const std::optional<QString>& refreshToken() const { return m_refreshToken; }
    const std::optional<Error>& authorizationError() const { return m_authorizationError; }
    // Holds a token and no authorization error.
    bool isAuthorized() const;

    AuthStateChangeDelegate* stateChangeDelegate() const { return m_stateChangeDelegate; }
    AuthStateErrorDelegate* errorDelegate() const { return m_errorDelegate; }
    void setStateChangeDelegate(AuthStateChangeDelegate* delegate) { m_stateChangeDelegate = delegate; }
    void setErrorDelegate(AuthStateErrorDelegate* delegate) { m_errorDelegate = delegate; }

    // A token response replaces the last one (a refresh token that is not sent
    // again is kept); an OAuth error of the token endpoint becomes the
    // authorization error. Delegates hear of each change.
    void updateWithTokenResponse(const std::optional<TokenResponse>& response, const std::optional<Error>& error);
    void updateWithAuthorizationError(const Error& error);

    // Runs the action with an access token that is still valid, refreshing it first when needed.
    void performActionWithFreshTokens(
        OAuthClient& client,
        std::function<void(std::optional<QString> accessToken, std::optional<QString> idToken, std::optional<Error>)> action);

    // The keychain form (with the client secret and the tokens: keychain only).
    QJsonObject toJson() const;
    static std::shared_ptr<AuthState> fromJson(const QJsonObject& json);

private:
    ServiceConfiguration m_configuration;
    QString m_clientId;
    QString m_clientSecret;
    std::optional<TokenResponse> m_lastTokenResponse;
    std::optional<QString> m_refreshToken;
    std::optional<Error> m_authorizationError;
    AuthStateChangeDelegate* m_stateChangeDelegate = nullptr;
    AuthStateErrorDelegate* m_errorDelegate = nullptr;
};

} // namespace cloud
