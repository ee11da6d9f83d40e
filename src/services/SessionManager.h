#pragma once

#include "cloud/HostedAuth.h"
#include "store/Store.h"
#include "store/StoreError.h"

#include <functional>
#include <optional>

// Turns the hosted authentication service's signed-in user into the store the
// program works on: the synced store while signed in, the local one otherwise.
class SessionManager
{
public:
    static SessionManager& shared();

    // Set once the launch sequence has configured the hosted services.
    bool _isFirebaseConfigured = false;

    void startSession();
    void loginWithIdToken();
    void handleCloudLoginResult(const std::optional<store::StoreError>& error);
    // Signs out of the hosted authentication service; answers the error's text when
    // that failed (the user then stays signed in).
    // The copy back into the local file comes first; a failed copy keeps the user
    // signed in too.
    std::optional<QString> signOut();
    void handleSignedOut(cloud::HostedAuth& auth, const std::optional<cloud::AuthUser>& user);
    // At launch, once the hosted authentication client has said who is signed in
    // (before a session starts for them): finishes a sign-out that the last run
    // ended in, signing the user out at the hosted service if it still
    // remembers them. Their records are in the local file already.
    void resumeAfterLaunch();
    // The note in the local file that a sign-out of the user with that e-mail is
    // under way, for a sign-out made outside signOut (the account deletion's).
    void notePendingSignOut(const QString& email);
    void forgetPendingSignOut();

private:
    SessionManager() = default;
    SessionManager(const SessionManager&) = delete;
    SessionManager& operator=(const SessionManager&) = delete;

    static std::shared_ptr<store::Store> pendingSignOutStore();
    static void changePendingSignOut(const std::function<void(store::Store&)>& change);

    std::optional<cloud::HostedAuth::ListenerHandle> m_signOutListener;
};
