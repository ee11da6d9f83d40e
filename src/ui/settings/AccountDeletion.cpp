#include "ui/settings/AccountDeletion.h"

#include "cloud/HostedAuth.h"
#include "platform/Console.h"
#include "services/RealmManager.h"
#include "services/SessionManager.h"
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
        realm->write([&] { RealmManager::deleteAllUserData(*realm); });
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
        if (const auto signOutError = cloud::HostedAuth::auth().signOut()) {
            print("Error signing out: " + *signOutError);
            return show(signOutFailed(*signOutError));
        }
        RealmManager::shared().reopenLocalRealm();
        show(deleted());
    });
}

void AccountDeletion::finish(const std::optional<QString>& uploadError, const QuitRequest& requestQuit)
{
    if (uploadError) {
        // The session stays, and with it the queue that still holds the deletion.
        show(deletedHereOnly(*uploadError));
        return;
    }
    if (const auto signOutError = cloud::HostedAuth::auth().signOut()) {
        print("Error signing out: " + *signOutError);
        show(signOutFailed(*signOutError));
        return;
    }
    if (requestQuit && requestQuit())
        return;
    // Still running: leave the deleted user's synced store for the local one.
    RealmManager::shared().reopenLocalRealm();
    show(deleted());
}
