#include "services/SessionManager.h"

#include "platform/Console.h"
#include "platform/NotificationCenter.h"
#include "services/NotificationNames.h"
#include "services/RealmManager.h"
#include "services/SessionJournal.h"
#include "services/SessionSteps.h"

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
    auto& manager = RealmManager::shared();
    const auto leaving = auth.currentUser();
    try {
        // The records come back before the hosted service forgets the user, in
        // one write with the note that the sign-out is under way: wherever the
        // program ends from here, the next start finishes the sign-out
        // (resumeAfterLaunch) and the records are in the local file, theirs.
        // An open still downloading for the user who leaves must not take over later.
        manager.abandonSyncedOpens();
        if (!manager.migrateCloudDataToLocal(leaving ? std::optional(leaving->email.value_or(QString())) : std::nullopt)) {
            const QString error = QStringLiteral("Your records could not be copied to this computer, so you stay signed in.");
            print("Error signing out: " + error);
            return error;
        }
        SessionSteps::reach(SessionStep::SignOutCopiedBack);
        if (const auto error = auth.signOut()) {
            // Still signed in: the copies left in the local file are unchanged
            // copies, which the next sign-in drops.
            forgetPendingSignOut();
            print("Error signing out: " + *error);
            return error;
        }
        SessionSteps::reach(SessionStep::SignedOutAtService);
    } catch (const SessionSteps::Ended&) {
        return std::nullopt; // the program ended there (tests)
    }
    // A listener left from an earlier sign-out that never ran is replaced, not doubled.
    if (m_signOutListener)
        auth.removeStateDidChangeListener(*m_signOutListener);
    m_signOutListener = auth.addStateDidChangeListener(
        [this](const std::optional<cloud::AuthUser>& user) { handleSignedOut(cloud::HostedAuth::auth(), user); });
    return std::nullopt;
}

void SessionManager::handleSignedOut(cloud::HostedAuth& auth, const std::optional<cloud::AuthUser>& user)
{
    if (user)
        return;
    RealmManager::shared().reopenLocalRealm();
    forgetPendingSignOut();
    if (m_signOutListener) {
        auth.removeStateDidChangeListener(*m_signOutListener);
        m_signOutListener.reset();
    }
}

void SessionManager::resumeAfterLaunch()
{
    const auto local = pendingSignOutStore();
    if (!local)
        return;
    const auto leaving = PendingSignOut::email(*local);
    if (!leaving)
        return;
    // The last run copied the records back and ended before the sign-out was
    // over: the hosted service may still remember the user.
    auto& auth = cloud::HostedAuth::auth();
    if (const auto user = auth.currentUser(); user && user->email.value_or(QString()) == *leaving) {
        if (const auto error = auth.signOut()) {
            // Still signed in: the next sign-in drops the unchanged copies.
            print("Error signing out: " + *error);
        }
    }
    try {
        SessionSteps::reach(SessionStep::SignOutResumedAtService);
    } catch (const SessionSteps::Ended&) {
        return; // the program ended there (tests)
    }
    print("Finished a sign-out that had been interrupted");
    forgetPendingSignOut();
}

std::shared_ptr<store::Store> SessionManager::pendingSignOutStore()
{
    // A local store that does not open is explained where it is opened.
    try {
        return store::Store::openDefault();
    } catch (const store::StoreError&) {
        return nullptr;
    }
}

void SessionManager::changePendingSignOut(const std::function<void(store::Store&)>& change)
{
    const auto local = pendingSignOutStore();
    if (!local)
        return;
    try {
        local->write([&] { change(*local); });
    } catch (const store::StoreError& error) {
        print("Error signing out: " + error.description());
    }
}

void SessionManager::notePendingSignOut(const QString& email)
{
    changePendingSignOut([&](store::Store& local) { PendingSignOut::note(local, email); });
}

void SessionManager::forgetPendingSignOut()
{
    const auto local = pendingSignOutStore();
    if (local && PendingSignOut::email(*local))
        changePendingSignOut(PendingSignOut::clear);
}
