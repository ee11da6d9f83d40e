/*
 * Keeps the outcome of an OAuth sign-in and hands out access tokens that are still valid. A caller
 * goes through performActionWithFreshTokens, which uses the held token or asks the client for a
 * new one. The answer passes through updateWithTokenResponse, which stores it or records the
 * provider's refusal, and the delegates hear of it before the caller's action runs. toJson and
 * fromJson carry the same state to and from storage.
 */
#include "cloud/AuthState.h"

#include "cloud/OAuthClient.h"

#include <QJsonDocument>

namespace cloud {

namespace {
// Tokens this close to their expiry are refreshed before use.
constexpr qint64 kExpiryMarginSeconds = 60;
constexpr int kFormatVersion = 1;
} // namespace

// The refresh token is copied out of the response because later responses may come without one.
// The copy reads m_lastTokenResponse, so that member has to be initialised first.
AuthState::AuthState(ServiceConfiguration configuration, QString clientId, QString clientSecret, TokenResponse tokenResponse)
    : m_configuration(std::move(configuration))
    , m_clientId(std::move(clientId))
    , m_clientSecret(std::move(clientSecret))
    , m_lastTokenResponse(std::move(tokenResponse))
    , m_refreshToken(m_lastTokenResponse->refreshToken)
{
}

bool AuthState::isAuthorized() const
{
    // A recorded refusal outweighs tokens that are still held.
    if (m_authorizationError)
        return false;
    return m_refreshToken || (m_lastTokenResponse && (m_lastTokenResponse->accessToken || m_lastTokenResponse->idToken));
}

void AuthState::updateWithTokenResponse(const std::optional<TokenResponse>& response, const std::optional<Error>& error)
{
    // An error wins over a response passed with it, and the held tokens stay in place.
    if (error) {
        // Only a refusal by the provider ends the authorization; a network
        // failure leaves it as it was.
        if (error->domain == ErrorDomain::oauthToken)
            updateWithAuthorizationError(*error);
        return;
    }
    if (!response)
        return;
    m_lastTokenResponse = response;
    if (response->refreshToken)
        m_refreshToken = response->refreshToken;
    // A successful renewal lifts an earlier refusal, so isAuthorized() can become true again.
    m_authorizationError.reset();
    if (m_stateChangeDelegate)
        m_stateChangeDelegate->didChangeState(*this);
}

// The object must be owned by a shared_ptr, or shared_from_this() throws. The error is stored
// before the delegates run, so they already see isAuthorized() as false.
void AuthState::updateWithAuthorizationError(const Error& error)
{
    m_authorizationError = error;
    // Keep this state alive through delegates that drop their last reference to it.
    const auto keep = shared_from_this();
    if (m_stateChangeDelegate)
        m_stateChangeDelegate->didChangeState(*this);
    if (m_errorDelegate)
        m_errorDelegate->didEncounterAuthorizationError(*this, error);
}

void AuthState::performActionWithFreshTokens(
    OAuthClient& client,
    std::function<void(std::optional<QString>, std::optional<QString>, std::optional<Error>)> action)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // A token without an expiry date counts as fresh. With a margin of 60, one that expires in 61
    // seconds is used and one that expires in 60 is renewed.
    const bool fresh = m_lastTokenResponse && m_lastTokenResponse->accessToken
        && (!m_lastTokenResponse->accessTokenExpirationDate
            || now.secsTo(*m_lastTokenResponse->accessTokenExpirationDate) > kExpiryMarginSeconds);
    if (fresh && !m_authorizationError) {
        action(m_lastTokenResponse->accessToken, m_lastTokenResponse->idToken, std::nullopt);
        return;
    }
    // Without a refresh token nothing is sent; the action gets the recorded refusal, or a general
    // error when there is none.
    if (!m_refreshToken) {
        action(std::nullopt, std::nullopt,
               m_authorizationError.value_or(Error{ErrorDomain::oauthGeneral, -7, QStringLiteral("There is no refresh token to renew the access token with.")}));
        return;
    }
    TokenRequest request;
    request.configuration = m_configuration;
    request.grantType = QStringLiteral("refresh_token");
    request.clientId = m_clientId;
    request.clientSecret = m_clientSecret;
    request.refreshToken = *m_refreshToken;
    // The captured shared_ptr keeps this state alive until the answer arrives, even if its owner
    // has let go of it.
    client.performTokenRequest(request, [self = shared_from_this(), action](std::optional<TokenResponse> response, std::optional<Error> error) {
        self->updateWithTokenResponse(response, error);
        if (error || !response)
            return action(std::nullopt, std::nullopt, error);
        action(self->m_lastTokenResponse->accessToken, self->m_lastTokenResponse->idToken, std::nullopt);
    });
}

QJsonObject AuthState::toJson() const
{
    QJsonObject json{
        {"version", kFormatVersion},
        {"configuration", m_configuration.toJson()},
        {"client_id", m_clientId},
        {"client_secret", m_clientSecret},
    };
    if (m_lastTokenResponse)
        json.insert("last_token_response", m_lastTokenResponse->toJson());
    if (m_refreshToken)
        json.insert("refresh_token", *m_refreshToken);
    if (m_authorizationError)
        json.insert("authorization_error", QJsonObject{{"domain", m_authorizationError->domain},
                                                       {"code", m_authorizationError->code},
                                                       {"description", m_authorizationError->description}});
    return json;
}

std::shared_ptr<AuthState> AuthState::fromJson(const QJsonObject& json)
{
    if (json.value("version").toInt() != kFormatVersion)
        return nullptr;
    const auto configuration = ServiceConfiguration::fromJson(json.value("configuration").toObject());
    // The current time is passed along with the stored response. toJson's output is accepted here
    // when configuration, response and client ID can all be read; otherwise the result is null.
    const auto response = TokenResponse::fromJson(json.value("last_token_response").toObject(), QDateTime::currentDateTimeUtc());
    const QString clientId = json.value("client_id").toString();
    if (!configuration || !response || clientId.isEmpty())
        return nullptr;
    auto state = std::make_shared<AuthState>(*configuration, clientId, json.value("client_secret").toString(), *response);
    // The separately stored token replaces the one the constructor took from the response, since
    // the last response may have had none.
    if (json.value("refresh_token").isString())
        state->m_refreshToken = json.value("refresh_token").toString();
    const QJsonObject error = json.value("authorization_error").toObject();
    if (!error.isEmpty())
        state->m_authorizationError = Error{error.value("domain").toString(), error.value("code").toInt(), error.value("description").toString()};
    return state;
}

} // namespace cloud
