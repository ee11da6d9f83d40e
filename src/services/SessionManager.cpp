#include "services/SessionManager.h"

#include "platform/Console.h"
#include "platform/NotificationCenter.h"
#include "services/NotificationNames.h"
#include "services/RealmManager.h"

#include <utility>

using platform::Console::print;

SessionManager& SessionManager::shared()
{
    static SessionManager* instance = new SessionManager();
    return *instance;
}

void SessionManager::startSession()
{
    if (cloud::HostedAuth::auth().currentUser())
        loginWithIdToken();
    else
        RealmManager::shared().setupLocalRealm();
}

void SessionManager::loginWithIdToken()
{
    auto& auth = cloud::HostedAuth::auth();
    if (!auth.currentUser())
        return;
    // This login replaces any still under way; a sign-out before it ends
    // abandons it in turn (see handleSignedOut).
    RealmManager* manager = &RealmManager::shared();
    manager->abandonSyncedOpens();
    const std::uint64_t generation = manager->syncedOpenGeneration();
    auth.getIDToken([this, manager, generation](std::optional<QString> token, std::optional<QString> error) {
        if (error) {
            print("Error fetching ID token: " + *error);
            return;
        }
        if (!token)
            return;
        const auto user = cloud::HostedAuth::auth().currentUser();
        const QString email = user && user->email ? *user->email : QString();
        manager->app->login(*token, [this, manager, email, generation](const store::SyncLoginResult& result) {
            if (manager->syncedOpenGeneration() != generation) {
                print("Ignored a cloud login that ended after its sign-in had ended or been replaced");
                return;
            }
            RealmManager::openSyncedRealm(
                result, [this](std::optional<store::StoreError> e) { handleCloudLoginResult(e); }, manager, email);
        });
    });
}

void SessionManager::handleCloudLoginResult(const std::optional<store::StoreError>& error)
{
    if (error) {
        print("Failed to log in or open realm: " + error->description());
        return;
    }
    print("Successfully logged in and opened realm");
    platform::NotificationCenter::defaultCenter().post(NotificationNames::connectedToCloudRealm);
}

std::optional<QString> SessionManager::signOut()
{
    auto& auth = cloud::HostedAuth::auth();
    const auto leaving = auth.currentUser();
    if (const auto error = auth.signOut()) {
        print("Error signing out: " + *error);
        return error;
    }
    // A listener left from an earlier sign-out that never ran is replaced, not doubled.
    if (m_signOutListener)
        auth.removeStateDidChangeListener(*m_signOutListener);
    m_leavingEmail = leaving ? std::optional(leaving->email.value_or(QString())) : std::nullopt;
    m_signOutListener = auth.addStateDidChangeListener(
        [this](const std::optional<cloud::AuthUser>& user) { handleSignedOut(cloud::HostedAuth::auth(), user); });
    return std::nullopt;
}

void SessionManager::handleSignedOut(cloud::HostedAuth& auth, const std::optional<cloud::AuthUser>& user)
{
    if (user)
        return;
    auto& manager = RealmManager::shared();
    // An open still downloading for the user who left must not take over later.
    manager.abandonSyncedOpens();
    manager.migrateCloudDataToLocal(std::exchange(m_leavingEmail, std::nullopt));
    manager.reopenLocalRealm();
    if (m_signOutListener) {
        auth.removeStateDidChangeListener(*m_signOutListener);
        m_signOutListener.reset();
    }
}
