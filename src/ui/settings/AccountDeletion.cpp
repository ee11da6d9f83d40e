#include "ui/settings/AccountDeletion.h"

#include "cloud/HostedAuth.h"
#include "platform/Console.h"
#include "services/RealmManager.h"
#include "services/SessionJournal.h"
#include "services/SessionManager.h"
#include "services/SessionSteps.h"
#include "store/StoreError.h"
#include "store/SyncSession.h"

#include <QPointer>

using platform::Console::print;

namespace {

void show(const AccountDeletion::Message& message)
{
    platform::Alert alert;
    alert.messageText = message.title;
    alert.informativeText = message.text;
    alert.style = message.style;
    alert.runModal();
}

} // namespace

AccountDeletion::AccountDeletion(QuitRequest requestQuit, int uploadTimeoutMs)
    : m_requestQuit(std::move(requestQuit)), m_uploadTimeoutMs(uploadTimeoutMs)
{
}

AccountDeletion::Message AccountDeletion::notSignedIn()
{
    return {QStringLiteral("Error"), QStringLiteral("You must be signed in to delete your account.")};
}

AccountDeletion::Message AccountDeletion::failed(const QString& error)
{
    return {QStringLiteral("Error"), QStringLiteral("An error occurred while deleting your account: ") + error};
}

AccountDeletion::Message AccountDeletion::deletedHereOnly(const QString& why)
{
    QString text = QStringLiteral("Your records are deleted on this computer. They will be deleted from the sync service "
                                  "as soon as it can be reached; until then you stay signed in.");
    if (!why.isEmpty())
        text += QStringLiteral("\n\n") + why + (why.endsWith(QLatin1Char('.')) ? QString() : QStringLiteral("."));
    return {QStringLiteral("Deleted on This Computer"), text};
}

AccountDeletion::Message AccountDeletion::signOutFailed(const QString& error)
{
    return {QStringLiteral("Account Deleted"), QStringLiteral("Your data has been deleted, but signing out failed: ") + error};
}

AccountDeletion::Message AccountDeletion::deleted()
{
    return {QStringLiteral("Account Deleted"), QStringLiteral("Your account has been successfully deleted."),
            platform::Alert::Style::Informational};
}

void AccountDeletion::run(const Waiting& waiting) const
{
    SessionManager::shared();
    const auto user = cloud::HostedAuth::auth().currentUser();
    if (!user)
        return show(notSignedIn());
    const std::shared_ptr<store::Store> realm = RealmManager::shared().realm;
    if (!realm)
        return refuse(QStringLiteral("Realm is not initialized"));
    // Only the synced store of the user's own partition reaches the service; the
    // local file of a pending or failed cloud login must not be emptied instead.
    auto* session = qobject_cast<store::SyncSession*>(realm->attachment());
    if (!session || session->partition() != user->email.value_or(QString()))
        return refuse(QStringLiteral("Cloud Realm is not accessible"));
    try {
        // Noted with the deletion, so that a deletion still queued when the
        // program ends is finished at the next start (resumeIfPending).
        realm->write([&] {
            RealmManager::deleteAllUserData(*realm);
            PendingAccountDeletion::mark(*realm);
        });
    } catch (const store::StoreError& error) {
        return refuse(error.description());
    }
    // Signing out and quitting before the service has the deletion would leave
    // it in a file that nobody syncs any more.
    if (waiting)
        waiting(true);
    session->waitForUploadCompletion(m_uploadTimeoutMs, [waiting, requestQuit = m_requestQuit,
                                                         watched = QPointer(session)](std::optional<store::StoreError> error) {
        if (waiting)
            waiting(false);
        finish(error ? std::optional(error->description()) : std::nullopt, requestQuit);
        if (error && watched)
            finishWhenSent(*watched);
    });
}

void AccountDeletion::refuse(const QString& error)
{
    show(failed(error));
}

void AccountDeletion::finishWhenSent(store::SyncSession& session)
{
    session.waitForUploadCompletion(-1, [watched = QPointer(&session)](std::optional<store::StoreError> error) {
        // Closed meanwhile (a sign-out, the program quitting): nothing is left to finish.
        const auto& realm = RealmManager::shared().realm;
        if (error || !watched || !realm || realm->attachment() != watched.data())
            return;
        if (signOutDeleted({}))
            show(deleted());
    });
}

void AccountDeletion::resumeIfPending()
{
    const auto& realm = RealmManager::shared().realm;
    auto* session = realm ? qobject_cast<store::SyncSession*>(realm->attachment()) : nullptr;
    if (session && PendingAccountDeletion::isPending(*realm))
        finishWhenSent(*session);
}

bool AccountDeletion::signOutDeleted(const QuitRequest& requestQuit)
{
    auto& auth = cloud::HostedAuth::auth();
    auto& session = SessionManager::shared();
    const auto user = auth.currentUser();
    try {
        SessionSteps::reach(SessionStep::AccountDeletionSent);
        // The mark leaves the partition's file only once the sign-out is noted
        // locally: a start after the program ended in between signs out.
        session.notePendingSignOut(user ? user->email.value_or(QString()) : QString());
        if (const auto& realm = RealmManager::shared().realm) {
            try {
                realm->write([&] { PendingAccountDeletion::clear(*realm); });
            } catch (const store::StoreError& error) {
                print("An error occurred while deleting your account: " + error.description());
            }
        }
        SessionSteps::reach(SessionStep::AccountDeletionSignOutNoted);
    } catch (const SessionSteps::Ended&) {
        return false; // the program ended there (tests)
    }
    if (const auto signOutError = auth.signOut()) {
        session.forgetPendingSignOut();
        print("Error signing out: " + *signOutError);
        show(signOutFailed(*signOutError));
        return false;
    }
    if (requestQuit && requestQuit())
        return false;
    // Still running: leave the deleted user's synced store for the local one.
    RealmManager::shared().reopenLocalRealm();
    session.forgetPendingSignOut();
    return true;
}

void AccountDeletion::finish(const std::optional<QString>& uploadError, const QuitRequest& requestQuit)
{
    if (uploadError) {
        // The session stays, and with it the queue that still holds the deletion.
        show(deletedHereOnly(*uploadError));
        return;
    }
    if (signOutDeleted(requestQuit))
        show(deleted());
}
