#pragma once

#include "cloud/HttpClient.h"
#include "cloud/OAuthClient.h"

#include <functional>
#include <memory>

namespace cloud {

// Opens a URL in the user's browser; answers whether that worked.
using BrowserOpener = std::function<bool(const QUrl& url)>;

// The OAuth 2.0 / OpenID Connect client over HTTP: discovery, the browser
// authorization with PKCE, the code exchange and refreshes. Every endpoint must
// be https, or http on this machine.
class OidcClient : public OAuthClient
{
public:
    // The system browser (QDesktopServices::openUrl).
    static bool openInSystemBrowser(const QUrl& url);

    explicit OidcClient(BrowserOpener browser = &OidcClient::openInSystemBrowser);

    void discoverConfiguration(const QUrl& issuer, ConfigurationCallback callback) override;
    std::shared_ptr<AuthorizationFlow> presentAuthorizationRequest(const AuthorizationRequest& request,
                                                                   AuthStateCallback callback) override;
    void performTokenRequest(const TokenRequest& request, TokenCallback callback) override;

    // The token endpoint call over the given HTTP client (the flows use it too).
    static void requestToken(HttpClient& http, const TokenRequest& request, TokenCallback callback);

private:
    std::shared_ptr<HttpClient> m_http;
    BrowserOpener m_browser;
};

} // namespace cloud
