#pragma once

#include "platform/Alert.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace store {
class Store;
class SyncSession;
}

// Deleting the signed-in user's records, step by step, and what the person is
// told at each end. Free of widgets: the settings pane asks for the confirmation
// and shows the wait; the alerts go through the alert presenter.
class AccountDeletion
{
public:
    // Answers whether the program is quitting.
    using QuitRequest = std::function<bool()>;
    // Shows (true) or ends (false) the wait for the sync service.
    using Waiting = std::function<void(bool)>;

    struct Message
    {
        QString title;
        QString text;
        platform::Alert::Style style = platform::Alert::Style::Warning;
    };

    AccountDeletion(QuitRequest requestQuit, int uploadTimeoutMs);

    // Deletes the records of the signed-in user from the synced store of their
    // partition, waits for the service to confirm, then signs out and asks to
    // quit. Every other end is said in an alert. The end may come after this
    // object is gone; it needs only the quit request and `waiting`.
    void run(const Waiting& waiting) const;

    // Nothing was deleted.
    static Message notSignedIn();
    static Message failed(const QString& error);
    // Deleted in the synced store here, but the service has not confirmed it: the
    // change stays queued and reaches the service when it can.
    static Message deletedHereOnly(const QString& why);
    // Deleted everywhere, then the sign-out failed.
    static Message signOutFailed(const QString& error);
    static Message deleted();

    // The end of a deletion whose records are gone from this computer: the
    // service's confirmation or why it did not come.
    static void finish(const std::optional<QString>& uploadError, const QuitRequest& requestQuit);
    // A deletion that could not be made: nothing was deleted.
    static void refuse(const QString& error);
    // Once the sync service has the deletion that a time-out left queued, signs
    // out and returns to the local store, as when the service confirms in time
    // (but without quitting the program the person went on using).
    static void finishWhenSent(store::SyncSession& session);
    // When the synced store just opened holds a deletion that the last run left
    // unfinished (the program quit while it was queued): finishes it as
    // finishWhenSent does.
    static void resumeIfPending();

private:
    // The service has the deletion: signs out and, unless the program quits,
    // goes back to the local store. Answers whether that is done and the
    // program goes on (a failed sign-out is shown).
    static bool signOutDeleted(const QuitRequest& requestQuit);

    QuitRequest m_requestQuit;
    int m_uploadTimeoutMs;
};
