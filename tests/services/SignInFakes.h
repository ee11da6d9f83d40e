/*
 * Plays the OAuth client and the hosted authentication client for the sign-in tests, without a
 * network or a browser. Each fake client works on a Script shared with the test, which sets the
 * answers there and reads back the recorded requests. Callbacks are queued to the event loop and
 * not called at once, so the code under test meets them in the order it would with real replies:
 * after its own call has returned.
 */
#pragma once

#include "cloud/AuthState.h"
#include "cloud/HostedAuth.h"
#include "cloud/OAuthClient.h"

#include <QCoreApplication>
#include <QUrlQuery>

#include <memory>
#include <vector>

namespace testsupport {

// Needs a QCoreApplication and a running event loop; until the loop turns, the block does not run.
// Blocks run in the order they were queued.
inline void later(std::function<void()> block)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(block), Qt::QueuedConnection);
}

// A browser authorization that the test finishes by hand.
class FakeFlow : public cloud::AuthorizationFlow
{
public:
    // In the initializers the name in brackets is the parameter, not the member of the same name.
    FakeFlow(cloud::AuthorizationRequest request, cloud::OAuthClient::AuthStateCallback callback)
        : request(std::move(request)), m_callback(std::move(callback))
    {
    }

    // Only tells whether the redirect is taken; the flow's callback waits for finish(). A
    // cancelled flow refuses even its own redirect, and refused attempts are counted too.
    bool resumeExternalUserAgentFlow(const QUrl& url) override
    {
        ++resumes;
        return !cancelled && QUrlQuery(url).queryItemValue("state") == request.state;
    }
    // Sets the flag and no more: the callback is not called.
    void cancel() override { cancelled = true; }

    void finish(std::shared_ptr<cloud::AuthState> state, std::optional<cloud::Error> error = std::nullopt)
    {
        // The block has its own copy of the callback, so the flow may be gone by the time it runs.
        later([callback = m_callback, state, error] { callback(state, error); });
    }

    // For a request whose state is "s" the query is "?code=c&state=s", which
    // resumeExternalUserAgentFlow accepts while the flow is not cancelled.
    QUrl acceptedRedirect() const { return QUrl(request.redirectUrl.toString() + "?code=c&state=" + request.state); }

    cloud::AuthorizationRequest request;
    bool cancelled = false;
    int resumes = 0;

private:
    cloud::OAuthClient::AuthStateCallback m_callback;
};

// The OAuth client as a test drives it: discovery answers what `configuration`
// says, and each presented request becomes a FakeFlow.
class FakeOAuthClient : public cloud::OAuthClient
{
public:
    struct Script
    {
        // Reset this to make discovery fail with the error below.
        std::optional<cloud::ServiceConfiguration> configuration = cloud::ServiceConfiguration{
            QUrl("https://id.example.com"), QUrl("https://id.example.com/auth"), QUrl("https://id.example.com/token"), QUrl()};
        cloud::Error discoveryError{cloud::ErrorDomain::network, -5, "Could not connect to the server."};
        std::vector<QUrl> issuersAsked;
        // Oldest first. Flows stay here after the service lets go of them, so a test can still
        // look at or finish them.
        std::vector<std::shared_ptr<FakeFlow>> flows;
    };

    explicit FakeOAuthClient(std::shared_ptr<Script> script) : m_script(std::move(script)) {}

    void discoverConfiguration(const QUrl& issuer, ConfigurationCallback callback) override
    {
        m_script->issuersAsked.push_back(issuer);
        // Holds the script and not the client, which may be destroyed first. The configuration is
        // read when the block runs, so a change made just after the call still counts.
        later([script = m_script, callback] {
            if (script->configuration)
                callback(script->configuration, std::nullopt);
            else
                callback(std::nullopt, script->discoveryError);
        });
    }

    std::shared_ptr<cloud::AuthorizationFlow> presentAuthorizationRequest(const cloud::AuthorizationRequest& request,
                                                                          AuthStateCallback callback) override
    {
        auto flow = std::make_shared<FakeFlow>(request, std::move(callback));
        // Only recorded: no answer comes until the test finishes the flow.
        m_script->flows.push_back(flow);
        return flow;
    }

    void performTokenRequest(const cloud::TokenRequest&, TokenCallback callback) override
    {
        // Token requests fail as if offline; new tokens have to be put into the auth state by the
        // test itself.
        later([callback] { callback(std::nullopt, cloud::Error{cloud::ErrorDomain::network, -5, "offline"}); });
    }

private:
    std::shared_ptr<Script> m_script;
};

// An auth state with Google's tokens (or without some of them).
inline std::shared_ptr<cloud::AuthState> googleState(std::optional<QString> idToken = QString("google-id-token"),
                                                     std::optional<QString> accessToken = QString("google-access-token"))
{
    cloud::TokenResponse tokens;
    tokens.idToken = idToken;
    tokens.accessToken = accessToken;
    tokens.refreshToken = "google-refresh-token";
    // An hour ahead, so the access token does not expire while a test runs.
    tokens.accessTokenExpirationDate = QDateTime::currentDateTimeUtc().addSecs(3600);
    return std::make_shared<cloud::AuthState>(cloud::ServiceConfiguration{QUrl("https://id.example.com"), QUrl("https://id.example.com/auth"),
                                                                          QUrl("https://id.example.com/token"), QUrl()},
                                              "123-abc.apps.googleusercontent.com", "secret", tokens);
}

// The hosted authentication client as the sign-in services see it.
class FakeHostedAuth : public cloud::HostedAuth
{
public:
    struct Script
    {
        // Empty means that signing in succeeds.
        std::optional<QString> signInError;
        std::vector<cloud::GoogleCredential> googleSignIns;
        std::vector<cloud::OAuthCredential> oauthSignIns;
    };

    explicit FakeHostedAuth(std::shared_ptr<Script> script) : m_script(std::move(script)) {}

    std::optional<cloud::AuthUser> currentUser() const override { return std::nullopt; }
    // The completion is not called, so there is no answer to wait for.
    void getIDToken(std::function<void(std::optional<QString>, std::optional<QString>)>) override {}
    void signIn(const cloud::GoogleCredential& credential, std::function<void(std::optional<QString>)> completion) override
    {
        m_script->googleSignIns.push_back(credential);
        // The error is copied at the time of the call, unlike the discovery answer, so a later
        // change to the script affects only later sign-ins.
        later([completion, error = m_script->signInError] { completion(error); });
    }
    void signInWithOAuthCredential(const cloud::OAuthCredential& credential, std::function<void(std::optional<QString>)> completion) override
    {
        m_script->oauthSignIns.push_back(credential);
        later([completion, error = m_script->signInError] { completion(error); });
    }
    std::optional<QString> signOut() override { return std::nullopt; }
    // The listener is dropped and never told of a change. Every caller gets the same handle, which
    // is enough because removing does nothing.
    ListenerHandle addStateDidChangeListener(StateListener) override { return 1; }
    void removeStateDidChangeListener(ListenerHandle) override {}

private:
    std::shared_ptr<Script> m_script;
};

} // namespace testsupport
