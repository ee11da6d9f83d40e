#pragma once

#include "cloud/AuthState.h"
#include "cloud/KeychainStore.h"
#include "cloud/OAuthClient.h"
#include "services/SignInFailure.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <exception>
#include <functional>
#include <memory>

// Thrown when the Google sign-in settings are not usable.
class GCorvaneError : public std::exception
{
public:
    enum class Case { plistValueEmpty };

    static GCorvaneError plistValueEmpty(QString message) { return GCorvaneError(Case::plistValueEmpty, std::move(message)); }

    Case errorCase() const { return m_case; }
    // The text carried by the case.
    const QString& message() const { return m_message; }
    // The error type has no description of its own: this is the generic text
    // for an error of the type, without the message.
    QString localizedDescription() const;
    const char* what() const noexcept override { return m_what.constData(); }

private:
    GCorvaneError(Case errorCase, QString message)
        : m_case(errorCase), m_message(std::move(message)), m_what(m_message.toUtf8())
    {
    }

    Case m_case;
    QString m_message;
    QByteArray m_what;
};

// The Google authorization: discovers the provider, presents the authorization
// in the browser, takes the redirect back, and keeps the resulting
// authorization (also in the keychain). It is the delegate of the
// authorization's auth state.
class GCorvane : public QObject, public cloud::AuthStateChangeDelegate, public cloud::AuthStateErrorDelegate
{
    Q_OBJECT

public:
    // The installation's OAuth settings.
    struct Settings
    {
        QString issuer;
        QString clientId;
        QString clientSecret;

        // The reversed client identifier as scheme, then ":/oauthredirect";
        // empty without a client identifier.
        QString redirectUri() const;
        static Settings fromInstallation();
    };

    // Whether an authorization was obtained; without one, why not.
    using Completion = std::function<void(bool authorized, const std::optional<SignInFailure>& failure)>;

    static GCorvane& shared();
    // Replaces the shared instance (tests); nullptr makes the next use create the real one.
    static void setShared(std::unique_ptr<GCorvane> instance);

    static const QString& bundleIdentifier();
    static const QString& keychainItemName();

    GCorvane(std::unique_ptr<cloud::OAuthClient> oauth, std::unique_ptr<cloud::KeychainStore> keychain, Settings settings);
    ~GCorvane() override;

    std::function<void(cloud::AuthState&, const cloud::Error&)> errorCallback;
    std::function<void(cloud::AuthState&)> stateChangeCallback;

    const std::shared_ptr<cloud::KeychainAuthorization>& authorization() const { return m_authorization; }
    const QStringList& scopes() const { return m_scopes; }
    const std::shared_ptr<cloud::AuthorizationFlow>& currentAuthorizationFlow() const { return m_currentAuthorizationFlow; }

    void appendScope(const QString& scope);
    // Starts the browser authorization; the completion tells whether an
    // authorization was obtained. Throws GCorvaneError for empty settings.
    void startAuthorization(Completion completion = {});
    void handleDiscoveredConfiguration(const std::optional<cloud::ServiceConfiguration>& configuration,
                                       const std::optional<cloud::Error>& error, const QUrl& redirectUrl,
                                       Completion completion);
    void handleAuthorizationResult(const std::shared_ptr<cloud::AuthState>& authState,
                                   const std::optional<cloud::Error>& error, Completion completion);
    void setAuthorization(std::shared_ptr<cloud::KeychainAuthorization> authorization);
    // Hands the redirect to the flow in progress; answers whether it was taken.
    bool resumeAuthorizationFlow(const QUrl& url, std::function<void(bool)> completion = {});
    bool hasValidAuthorization() const;
    // Loads the saved authorization from the keychain; `done` runs once the
    // keychain has answered (whether or not one was found).
    void restoreAuthorization(std::function<void()> done = {});
    void resetAuthorization();
    void handleAuthStateChange(cloud::AuthState& state);
    void handleAuthStateError(cloud::AuthState& state, const cloud::Error& error);

private:
    void didChangeState(cloud::AuthState& state) override { handleAuthStateChange(state); }
    void didEncounterAuthorizationError(cloud::AuthState& state, const cloud::Error& error) override
    {
        handleAuthStateError(state, error);
    }
    void detachFrom(const std::shared_ptr<cloud::KeychainAuthorization>& authorization);

    std::unique_ptr<cloud::OAuthClient> m_oauth;
    std::unique_ptr<cloud::KeychainStore> m_keychain;
    Settings m_settings;
    std::shared_ptr<cloud::KeychainAuthorization> m_authorization;
    QStringList m_scopes{QStringLiteral("openid"), QStringLiteral("profile")};
    std::shared_ptr<cloud::AuthorizationFlow> m_currentAuthorizationFlow;
    // Counts changes of the authorization, so a keychain answer that arrives
    // after a newer authorization was set does not replace it.
    quint64 m_authorizationChanges = 0;
};
