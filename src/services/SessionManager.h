#pragma once

#include "cloud/HostedAuth.h"
#include "store/StoreError.h"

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
    std::optional<QString> signOut();
    void handleSignedOut(cloud::HostedAuth& auth, const std::optional<cloud::AuthUser>& user);

private:
    SessionManager() = default;
    SessionManager(const SessionManager&) = delete;
    SessionManager& operator=(const SessionManager&) = delete;

    std::optional<cloud::HostedAuth::ListenerHandle> m_signOutListener;
    // The e-mail of the user a sign-out under way signs out.
    std::optional<QString> m_leavingEmail;
};
