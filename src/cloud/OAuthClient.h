#pragma once

#include "cloud/Error.h"
#include "cloud/OAuth.h"

#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace cloud {

class AuthState;

// An authorization presented in the browser and waiting for its redirect.
class AuthorizationFlow
{
public:
    virtual ~AuthorizationFlow() = default;
    // Takes the redirect when its scheme, path and state are this flow's and no
    // parameter repeats; a refused URL changes nothing. Answers whether it was taken.
    virtual bool resumeExternalUserAgentFlow(const QUrl& url) = 0;
    // Ends the flow without an answer.
    virtual void cancel() = 0;
};

// An OAuth 2.0 / OpenID Connect client. Every answer arrives once, on the main
// thread, after the call that asked for it has returned.
class OAuthClient
{
public:
    using ConfigurationCallback = std::function<void(std::optional<ServiceConfiguration>, std::optional<Error>)>;
    using AuthStateCallback = std::function<void(std::shared_ptr<AuthState>, std::optional<Error>)>;
    using TokenCallback = std::function<void(std::optional<TokenResponse>, std::optional<Error>)>;

    virtual ~OAuthClient() = default;

    virtual void discoverConfiguration(const QUrl& issuer, ConfigurationCallback callback) = 0;
    // Opens the request in the browser and returns the flow handle at once; the
    // answer comes after the redirect has been resumed and the code exchanged.
    // A flow whose handle is released before its redirect arrives never answers.
    virtual std::shared_ptr<AuthorizationFlow> presentAuthorizationRequest(const AuthorizationRequest& request,
                                                                           AuthStateCallback callback) = 0;
    virtual void performTokenRequest(const TokenRequest& request, TokenCallback callback) = 0;
};

} // namespace cloud
