#pragma once

#include <QMetaType>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace cloud {

// The signed-in user of the hosted authentication service.
struct AuthUser
{
    QString uid;
    std::optional<QString> email;
    std::optional<QString> displayName;
    std::optional<QUrl> photoURL;
};

// A federated credential from Google's sign-in.
struct GoogleCredential
{
    QString idToken;
    QString accessToken;
};

// A federated credential of another OpenID provider ("apple.com"): its ID
// token and the raw nonce whose hash the token carries.
struct OAuthCredential
{
    QString providerID;
    QString idToken;
    QString rawNonce;
};

// The hosted authentication client (the service's REST interface). Every
// completion and listener call arrives on the main thread.
class HostedAuth
{
public:
    using ListenerHandle = int;
    using StateListener = std::function<void(const std::optional<AuthUser>& user)>;

    virtual ~HostedAuth() = default;

    // The process's client; configured once at launch from the hosted services' settings file.
    static HostedAuth& auth();
    // Replaces the process's client (tests); nullptr restores the real one.
    static void setAuth(std::unique_ptr<HostedAuth> client);

    virtual std::optional<AuthUser> currentUser() const = 0;
    // The current user's ID token, refreshed when expired; (token, error text).
    virtual void getIDToken(std::function<void(std::optional<QString> token, std::optional<QString> error)> completion) = 0;
    // Signs in with the credential; answers an error text or none.
    virtual void signIn(const GoogleCredential& credential, std::function<void(std::optional<QString> error)> completion) = 0;
    // Signs in with another provider's credential; this client answers that the
    // provider is not supported unless it overrides this.
    virtual void signInWithOAuthCredential(const OAuthCredential& credential, std::function<void(std::optional<QString> error)> completion);
    // Signs out; an error text when that failed.
    virtual std::optional<QString> signOut() = 0;
    // Called once soon after registration with the current user, then on every sign-in and sign-out.
    virtual ListenerHandle addStateDidChangeListener(StateListener listener) = 0;
    virtual void removeStateDidChangeListener(ListenerHandle handle) = 0;
};

} // namespace cloud

Q_DECLARE_METATYPE(cloud::AuthUser)
