/*
 * Runs the browser login and the token calls over HTTP. Discovery turns an issuer into a checked
 * configuration; presentAuthorizationRequest opens the browser and hands back a flow, which waits
 * until the application passes it the redirect. The flow then swaps the code for tokens through
 * requestToken, the same path performTokenRequest takes, and wraps them in an AuthState. The
 * flow's callback doubles as its state: while it is set the flow is waiting, and taking it out
 * ensures that a redirect is answered once. Refusals found before any request is sent are queued,
 * so callbacks do not run inside the call that caused them.
 */
#include "cloud/OidcClient.h"

#include "cloud/AuthState.h"

#include <QDesktopServices>
#include <QMetaObject>
#include <QCoreApplication>
#include <QUrlQuery>

#include <map>
#include <optional>

namespace cloud {

namespace {

// Queues the block on the application object, so it runs from the event loop of that object's
// thread after the current call has returned. A QCoreApplication must exist. Blocks should capture
// by value, since the caller's locals are gone by then.
void later(std::function<void()> block)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(block), Qt::QueuedConnection);
}

// The callers test with isAllowedEndpoint first; this only words the refusal.
Error insecureEndpoint(const QUrl& url)
{
    return Error{ErrorDomain::oauthGeneral, -4,
                 QStringLiteral("The endpoint %1 is refused: only https is allowed, except on this machine.").arg(HttpClient::printable(url))};
}

Error malformedAnswer(const QString& what)
{
    return Error{ErrorDomain::oauthGeneral, -6, what};
}

// The error of an answer that is not a success: an OAuth error object, or the status.
Error tokenEndpointError(const HttpClient::Response& response)
{
    // Comes first because without an answer there is neither a body nor a meaningful status to
    // report.
    if (response.networkError)
        return Error{ErrorDomain::network, -5, *response.networkError};
    // The provider's own error says more than the status, so it is preferred: "invalid_grant" with
    // the description "Code expired" becomes "invalid_grant: Code expired". Without a description
    // the code stands alone.
    if (const auto json = response.jsonObject(); json && json->value("error").isString()) {
        const QString code = json->value("error").toString();
        const QString description = json->value("error_description").toString();
        return Error{ErrorDomain::oauthToken, -10,
                     description.isEmpty() ? code : QStringLiteral("%1: %2").arg(code, description)};
    }
    return Error{ErrorDomain::oauthGeneral, -6,
                 QStringLiteral("The token endpoint answered with the status %1.").arg(response.status)};
}

// The redirect's query read as the form it is (RFC 6749 Appendix B): "+" is a
// space, then percent-decoding, in names and values alike. None when a name
// comes twice: parameters never repeat (RFC 6749 3.1), and which of two codes
// or states was meant cannot be told.
std::optional<std::map<QString, QString>> redirectItems(const QUrl& url)
{
    // The "+" must be replaced before percent-decoding, or an encoded plus would be lost too:
    // "a+b%2Bc" becomes "a b+c". This is also why the items are fetched in their encoded form
    // below.
    const auto decode = [](QString text) {
        text.replace(QLatin1Char('+'), QLatin1Char(' '));
        return QUrl::fromPercentEncoding(text.toUtf8());
    };
    std::map<QString, QString> items;
    for (const auto& [name, value] : QUrlQuery(url).queryItems(QUrl::FullyEncoded)) {
        // Names are compared after decoding, so two spellings of one name still count as a repeat.
        if (!items.emplace(decode(name), decode(value)).second)
            return std::nullopt;
    }
    return items;
}

// Must be owned by a shared_ptr, because exchange calls shared_from_this. It moves from waiting to
// finished once, either by a matching redirect or by cancel.
class BrowserAuthorizationFlow : public AuthorizationFlow, public std::enable_shared_from_this<BrowserAuthorizationFlow>
{
public:
    BrowserAuthorizationFlow(std::weak_ptr<HttpClient> http, AuthorizationRequest request, OAuthClient::AuthStateCallback callback)
        : m_http(std::move(http)), m_request(std::move(request)), m_callback(std::move(callback))
    {
    }

    bool resumeExternalUserAgentFlow(const QUrl& url) override
    {
        // Nothing is changed until the state has matched, so a stray or foreign URL leaves the
        // flow waiting for the real redirect.
        if (!m_callback || !matchesRedirect(url))
            return false;
        // A malformed redirect is not this flow's answer: the flow goes on waiting.
        const auto parsed = redirectItems(url);
        if (!parsed)
            return false;
        const auto& items = *parsed;
        const auto item = [&items](const QString& name) {
            const auto it = items.find(name);
            return it == items.end() ? QString() : it->second;
        };
        // A redirect without a state yields an empty string here and fails against the random one.
        if (item(QStringLiteral("state")) != m_request.state)
            return false;

        // Taken out before anything is answered, so the same redirect delivered twice is refused
        // the second time by the first test above.
        auto callback = std::exchange(m_callback, nullptr);
        // The presence of the parameter decides, not its value: even an empty error ends the
        // login, and a code next to it is ignored.
        if (items.count(QStringLiteral("error"))) {
            const QString code = item(QStringLiteral("error"));
            const QString description = item(QStringLiteral("error_description"));
            const Error error{ErrorDomain::oauthAuthorization, -2,
                              description.isEmpty() ? code : QStringLiteral("%1: %2").arg(code, description)};
            later([callback, error] { callback(nullptr, error); });
            return true;
        }
        const QString code = item(QStringLiteral("code"));
        if (code.isEmpty()) {
            later([callback] { callback(nullptr, malformedAnswer(QStringLiteral("The authorization response holds no code."))); });
            return true;
        }
        exchange(code, std::move(callback));
        return true;
    }

    // Dropping the callback is enough: a redirect that comes later fails the first test of
    // resumeExternalUserAgentFlow.
    void cancel() override { m_callback = nullptr; }

private:
    // Compares everything before the query, which holds the answer and differs each time. Scheme
    // and host ignore case, the path does not. port() is -1 when none is written, so a redirect
    // that spells out a port does not match an expected URL without one.
    bool matchesRedirect(const QUrl& url) const
    {
        const QUrl& expected = m_request.redirectUrl;
        return url.isValid() && url.scheme().compare(expected.scheme(), Qt::CaseInsensitive) == 0
            && url.host().compare(expected.host(), Qt::CaseInsensitive) == 0 && url.port() == expected.port()
            && url.userInfo() == expected.userInfo() && url.path() == expected.path();
    }

    void exchange(const QString& code, OAuthClient::AuthStateCallback callback)
    {
        // Without its client (gone with its owner) the flow ends without an answer.
        const auto http = m_http.lock();
        if (!http)
            return;
        const TokenRequest tokenRequest = TokenRequest::codeExchange(m_request, code);
        // The request holds the flow alive until the answer; the flow's handle may be gone by then.
        OidcClient::requestToken(*http, tokenRequest, [self = shared_from_this(), callback](std::optional<TokenResponse> response, std::optional<Error> error) {
            if (!response)
                return callback(nullptr, error);
            // TokenResponse accepts an answer with any one token, but an authorization needs an
            // access token, so this is tested separately.
            if (!response->accessToken)
                return callback(nullptr, malformedAnswer(QStringLiteral("The token endpoint answered without an access token.")));
            const AuthorizationRequest& request = self->m_request;
            auto state = std::make_shared<AuthState>(request.configuration, request.clientId, request.clientSecret, *response);
            callback(state, std::nullopt);
        });
    }

    // Weak, so that a flow left waiting does not keep the HTTP client alive after the OidcClient
    // that owns it is gone.
    std::weak_ptr<HttpClient> m_http;
    AuthorizationRequest m_request;
    OAuthClient::AuthStateCallback m_callback; // cleared once the redirect was taken
};

} // namespace

bool OidcClient::openInSystemBrowser(const QUrl& url)
{
    return QDesktopServices::openUrl(url);
}

OidcClient::OidcClient(BrowserOpener browser) : m_http(std::make_shared<HttpClient>()), m_browser(std::move(browser)) {}

void OidcClient::discoverConfiguration(const QUrl& issuer, ConfigurationCallback callback)
{
    // Tested before the request, so that a refused issuer is not contacted at all.
    if (!HttpClient::isAllowedEndpoint(issuer))
        return later([callback, error = insecureEndpoint(issuer)] { callback(std::nullopt, error); });
    const QUrl url = HttpClient::withPath(issuer, QStringLiteral("/.well-known/openid-configuration"));
    m_http->get(url, [issuer, callback](const HttpClient::Response& response) {
        if (response.networkError)
            return callback(std::nullopt, Error{ErrorDomain::network, -5, *response.networkError});
        if (!response.succeeded())
            return callback(std::nullopt, malformedAnswer(QStringLiteral("The discovery document could not be read: status %1.").arg(response.status)));
        const auto json = response.jsonObject();
        const auto configuration = json ? ServiceConfiguration::fromJson(*json) : std::nullopt;
        if (!configuration)
            return callback(std::nullopt, malformedAnswer(QStringLiteral("The discovery document is not valid.")));
        // The document must be the issuer's own (OpenID Connect Discovery 4.3).
        if (!HttpClient::sameLocation(configuration->issuer.toString(), issuer.toString()))
            return callback(std::nullopt, malformedAnswer(QStringLiteral("The discovery document names another issuer.")));
        // An issuer reached over https can still name plain http endpoints in its document, so
        // each one used for the login is tested too.
        for (const QUrl& endpoint : {configuration->authorizationEndpoint, configuration->tokenEndpoint}) {
            if (!HttpClient::isAllowedEndpoint(endpoint))
                return callback(std::nullopt, insecureEndpoint(endpoint));
        }
        callback(configuration, std::nullopt);
    });
}

// Returns a flow even on failure; that one is already cancelled and the error follows through the
// callback. The callback is copied into the flow, not moved, because the failure path still needs
// it.
std::shared_ptr<AuthorizationFlow> OidcClient::presentAuthorizationRequest(const AuthorizationRequest& request,
                                                                           AuthStateCallback callback)
{
    auto flow = std::make_shared<BrowserAuthorizationFlow>(m_http, request, callback);
    const QUrl url = request.authorizationRequestUrl();
    std::optional<Error> failure;
    // The order matters: the browser opens only after the endpoint was accepted.
    if (!HttpClient::isAllowedEndpoint(request.configuration.authorizationEndpoint))
        failure = insecureEndpoint(request.configuration.authorizationEndpoint);
    else if (!m_browser(url))
        failure = Error{ErrorDomain::oauthGeneral, -3, QStringLiteral("The browser could not be opened.")};
    if (failure) {
        // Without this a late redirect could be taken and give the caller a second answer after
        // the error.
        flow->cancel();
        later([callback, error = *failure] { callback(nullptr, error); });
    }
    return flow;
}

void OidcClient::performTokenRequest(const TokenRequest& request, TokenCallback callback)
{
    requestToken(*m_http, request, std::move(callback));
}

// The callback keeps its own copy of the request, since the answer comes after the caller's may be
// gone and the ID token check needs its issuer, client ID and nonce.
void OidcClient::requestToken(HttpClient& http, const TokenRequest& request, TokenCallback callback)
{
    if (!HttpClient::isAllowedEndpoint(request.configuration.tokenEndpoint))
        return later([callback, error = insecureEndpoint(request.configuration.tokenEndpoint)] { callback(std::nullopt, error); });
    http.postForm(request.configuration.tokenEndpoint, request.body(), [request, callback](const HttpClient::Response& response) {
        if (!response.succeeded())
            return callback(std::nullopt, tokenEndpointError(response));
        // One reading of the clock serves both the access token's expiry and the ID token check.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const auto json = response.jsonObject();
        const auto tokens = json ? TokenResponse::fromJson(*json, now) : std::nullopt;
        if (!tokens)
            return callback(std::nullopt, malformedAnswer(QStringLiteral("The token endpoint's answer could not be read.")));
        // An answer need not hold an ID token, but one that does must pass, or none of its tokens
        // are handed on. A request without a nonce, such as a refresh, skips only the nonce
        // comparison.
        if (tokens->idToken) {
            if (auto error = validateIdToken(*tokens->idToken, request.configuration.issuer, request.clientId, request.nonce, now))
                return callback(std::nullopt, error);
        }
        callback(tokens, std::nullopt);
    });
}

} // namespace cloud
