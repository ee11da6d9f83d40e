#pragma once

#include "cloud/HostedAuth.h"
#include "cloud/HttpClient.h"
#include "cloud/SecretStore.h"

#include <QDateTime>
#include <QObject>

#include <map>
#include <set>
#include <vector>

namespace platform {
class InstallationSettings;
}

namespace cloud {

// Where the hosted authentication service is and which project it serves.
struct HostedAuthSettings
{
    QString apiKey;
    QUrl authHost;        // the accounts API ("AUTH_HOST")
    QUrl secureTokenHost; // the token refresh API ("SECURE_TOKEN_HOST")
    QString projectId;

    // From the hosted services' settings file; the service's own hosts when it names none.
    static HostedAuthSettings fromSettings(const platform::InstallationSettings& settings);
};

// The hosted authentication client over the service's REST interface. The
// signed-in user (with its refresh token) is kept in the keychain and comes
// back at the next launch; until the keychain has answered there is no current
// user and the listeners wait for their first call.
class HostedAuthClient : public HostedAuth
{
public:
    // An ID token this close to its expiry is refreshed before it is handed out.
    static constexpr qint64 refreshMarginSeconds = 300;

    HostedAuthClient(HostedAuthSettings settings, std::unique_ptr<SecretStore> keychain, QString keychainItemName);

    // The keychain item of the signed-in user for a project.
    static QString keychainItemName(const QString& projectId);

    std::optional<AuthUser> currentUser() const override;
    void getIDToken(std::function<void(std::optional<QString> token, std::optional<QString> error)> completion) override;
    void signIn(const GoogleCredential& credential, std::function<void(std::optional<QString> error)> completion) override;
    void signInWithOAuthCredential(const OAuthCredential& credential, std::function<void(std::optional<QString> error)> completion) override;
    std::optional<QString> signOut() override;
    ListenerHandle addStateDidChangeListener(StateListener listener) override;
    void removeStateDidChangeListener(ListenerHandle handle) override;

    // True once the remembered user has been looked up in the keychain.
    bool hasRestoredUser() const { return m_restored; }

private:
    struct Session
    {
        AuthUser user;
        QString idToken;
        QString refreshToken;
        QDateTime expiration;
    };
    using TokenCompletion = std::function<void(std::optional<QString>, std::optional<QString>)>;

    void restore();
    void signInWithPostBody(const QString& postBody, std::function<void(std::optional<QString>)> completion);
    void refreshIdToken();
    void finishTokenRequests(std::optional<QString> token, std::optional<QString> error);
    void remember();
    void notifyListeners();
    // The call soon after registration, unless a change was reported first.
    void callFirstTime(ListenerHandle handle);
    void later(std::function<void()> block);
    QUrl endpoint(const QUrl& host, const QString& path) const;
    std::optional<QString> endpointProblem(const QUrl& host) const;

    HostedAuthSettings m_settings;
    std::unique_ptr<SecretStore> m_keychain;
    QString m_keychainItemName;
    std::optional<Session> m_session;
    // Counts every change of the signed-in user, so answers meant for an earlier one are dropped.
    quint64 m_generation = 0;
    bool m_restored = false;
    std::map<ListenerHandle, StateListener> m_listeners;
    std::set<ListenerHandle> m_awaitingFirstCall;
    ListenerHandle m_nextHandle = 1;
    std::vector<TokenCompletion> m_tokenRequests;
    HttpClient m_http;
    // Queued blocks run only while this client exists.
    QObject m_context;
};

} // namespace cloud
