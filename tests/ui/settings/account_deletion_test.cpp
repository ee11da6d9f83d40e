// Deleting the account of a user signed in at the stand-in: the records go from
// the synced store and from the service, the kanban cards stay, the user is
// signed out and the quit is asked for; and each way this can go wrong.
#include "cloud/HostedAuth.h"
#include "platform/Console.h"
#include "platform/NotificationCenter.h"
#include "services/NotificationNames.h"
#include "services/RealmManager.h"
#include "services/SessionManager.h"
#include "support/FakeNotifications.h"
#include "sync/SessionFixture.h"
#include "ui/kit/BorderButton.h"
#include "ui/settings/AccountDeletion.h"
#include "ui/settings/GeneralSettingsViewController.h"

#include <QLabel>

namespace {

// deleteAllUserData() leaves the kanban cards in place, so emptying a store takes the second call
// as well.
void removeEverything(store::Store& s)
{
    s.write([&] {
        RealmManager::deleteAllUserData(s);
        s.removeAll<QMCard>();
    });
}

// Starts each test with u1 signed in, one project, one task and one interval in the synced store,
// and a second computer that already has the interval. Tests then delete the account and look at
// both stores, the alerts shown, the sign-in and the number of quit requests.
class AccountDeletionTest : public SessionFixture
{
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        alerts = testsupport::FakeAlertPresenter::install(1); // "Delete"
        // Emptied before signing in, so that the project, task and interval counted later are only
        // those signInWithRecords() adds.
        removeEverything(*local);
        signInWithRecords();
    }

    void TearDown() override
    {
        platform::AlertPresenter::setCurrent(nullptr);
        SessionFixture::TearDown();
    }

    // Signs in through the session manager, as the program does, and fills the
    // synced store; a second computer opens the same partition.
    void signInWithRecords()
    {
        // The order matters: the records go through RealmManager into whichever store is current,
        // and that is the synced one only after the session has started and the cloud store has
        // been announced.
        signInAs("u1", "one@example.com");
        SessionManager::shared().startSession();
        ASSERT_TRUE(waitForCloud(1));
        auto& manager = RealmManager::shared();
        manager.createDefaultSettingsIfNeeded();
        const auto project = manager.addProject("Launch");
        ASSERT_TRUE(project);
        QMTask task;
        task.name = "Write the notes";
        // Tasks refer to their project by oldId and not by _id.
        task.project_id = project->oldId;
        const auto added = manager.addTask(task);
        ASSERT_TRUE(added);
        ASSERT_TRUE(manager.addInterval(*added, 25, 0));

        const auto login = this->login(auth->idToken);
        ASSERT_TRUE(login.user);
        auto [other, error] = open(*login.user, "one@example.com", computerB.path());
        ASSERT_TRUE(other) << (error ? error->description().toStdString() : "");
        secondComputer = other;
        // A deletion can be seen to reach the second computer only if the records were there
        // before, so this waits for the interval, the last one added.
        ASSERT_TRUE(waitUntil([&] { return secondComputer->objects<QMInterval>().size() == 1; }, 20000));
    }

    // Gives the store that is current at the time of the call. After a sign-out that is the local
    // one, so a test that wants to look into the deleted account's store keeps the pointer
    // beforehand.
    std::shared_ptr<store::Store> synced() const { return RealmManager::shared().realm; }

    // The quit request is replaced before the click, so a test counts the requests, and quitAnswer
    // decides whether the quit goes ahead.
    void confirmDeletion(GeneralSettingsViewController& pane)
    {
        pane.setQuitRequest([this] {
            ++quitRequests;
            return quitAnswer;
        });
        pane.show();
        pane.deleteAccountButton->click();
    }

    // Counting the four cards also tells the account's store from an empty one, such as the local
    // store after SetUp().
    static void expectOnlyCards(store::Store& s)
    {
        EXPECT_EQ(s.objects<QMProject>().size(), 0);
        EXPECT_EQ(s.objects<QMTask>().size(), 0);
        EXPECT_EQ(s.objects<QMInterval>().size(), 0);
        EXPECT_EQ(s.objects<QMSettings>().size(), 0);
        EXPECT_EQ(s.objects<QMCard>().size(), 4);
    }

    // Alerts are listed in the order shown: with a pane, index 0 is the confirmation and the
    // outcome follows from index 1.
    std::shared_ptr<testsupport::FakeAlertPresenter::Shared> alerts;
    std::shared_ptr<store::Store> secondComputer;
    int quitRequests = 0;
    bool quitAnswer = true;
};

TEST_F(AccountDeletionTest, DeletesTheRecordsEverywhereSignsOutAndQuits)
{
    // Kept now, because synced() no longer leads to this store once the user is signed out.
    const auto deletedStore = synced();
    GeneralSettingsViewController pane;
    confirmDeletion(pane);
    EXPECT_TRUE(pane.deletingLabel()->isVisible()) << "the wait for the service shows";
    EXPECT_FALSE(pane.deleteAccountButton->isEnabled());
    EXPECT_TRUE(auth->user) << "not signed out before the service has the deletion";

    ASSERT_TRUE(waitUntil([&] { return quitRequests == 1; }, 20000));
    // With the quit accepted no closing message follows; a refused quit brings up "Account
    // Deleted" as a second alert.
    EXPECT_EQ(alerts->shown.size(), 1) << "only the confirmation: the program is quitting";
    EXPECT_FALSE(auth->user);
    EXPECT_FALSE(pane.deletingLabel()->isVisible());
    expectOnlyCards(*deletedStore);
    ASSERT_TRUE(waitUntil([&] { return secondComputer->objects<QMProject>().size() == 0; }, 20000));
    expectOnlyCards(*secondComputer);
}

TEST_F(AccountDeletionTest, ASyncServiceThatDoesNotAnswerKeepsTheUserSignedInAndGetsTheQueueLater)
{
    auto http = devcloudtest::client(*cloud);
    // Switched on only after SetUp() has synced the records, so the second computer has them while
    // the deletions cannot get out.
    ASSERT_EQ(devcloudtest::postJson(http, "/__control/fail", {{"endpoint", "/api/sync"}, {"status", 500}, {"times", 0}})->status, 200);
    GeneralSettingsViewController pane;
    // The message below words these 1500 ms as 2 seconds.
    pane.setUploadTimeout(1500);
    confirmDeletion(pane);
    ASSERT_TRUE(waitUntil([&] { return alerts->shown.size() == 2; }, 10000));
    // What is true: gone here, queued for the service.
    EXPECT_EQ(alerts->shown[1].messageText, "Deleted on This Computer");
    EXPECT_EQ(alerts->shown[1].informativeText,
              "Your records are deleted on this computer. They will be deleted from the sync service as soon as it can "
              "be reached; until then you stay signed in.\n\nThe sync service did not confirm the changes within 2 seconds.");
    EXPECT_EQ(alerts->shown[1].style, platform::Alert::Style::Warning);
    expectOnlyCards(*synced());
    EXPECT_TRUE(auth->user) << "still signed in";
    EXPECT_EQ(quitRequests, 0);
    EXPECT_TRUE(pane.deleteAccountButton->isEnabled());
    // The second computer still has the project, so the deletion really is only queued.
    EXPECT_EQ(secondComputer->objects<QMProject>().size(), 1);

    ASSERT_EQ(devcloudtest::postJson(http, "/__control/reset", nlohmann::json::object())->status, 200);
    // Every deletion, not only the first to arrive.
    ASSERT_TRUE(waitUntil(
        [&] {
            return secondComputer->objects<QMProject>().size() == 0 && secondComputer->objects<QMTask>().size() == 0
                && secondComputer->objects<QMInterval>().size() == 0;
        },
        30000))
        << "the queue is sent once the service answers again";
    expectOnlyCards(*secondComputer);
    // Then the deletion ends as when the service answers in time, without a quit.
    ASSERT_TRUE(waitUntil([&] { return alerts->shown.size() == 3; }, 10000));
    EXPECT_EQ(alerts->shown[2].messageText, "Account Deleted");
    EXPECT_EQ(alerts->shown[2].informativeText, "Your account has been successfully deleted.");
    EXPECT_FALSE(auth->user) << "signed out";
    // Signing out has put the local store back, recognised here by its path.
    EXPECT_EQ(synced()->path(), RealmManager::localConfiguration().path);
    EXPECT_EQ(quitRequests, 0);
}

// The program quits while the deletion waits for the service: the next start
// sends it and then signs out, as when the service answers in time, and takes
// nothing of this computer's into the deleted account meanwhile.
TEST_F(AccountDeletionTest, ADeletionStillQueuedWhenTheProgramEndsIsFinishedAtTheNextStart)
{
    auto http = devcloudtest::client(*cloud);
    ASSERT_EQ(devcloudtest::postJson(http, "/__control/fail", {{"endpoint", "/api/sync"}, {"status", 500}, {"times", 0}})->status, 200);
    {
        // The pane is gone before the restart, so what finishes the deletion later cannot depend
        // on it.
        GeneralSettingsViewController pane;
        pane.setUploadTimeout(500);
        confirmDeletion(pane);
        ASSERT_TRUE(waitUntil([&] { return alerts->shown.size() == 2; }, 10000));
    }
    EXPECT_EQ(alerts->shown[1].messageText, "Deleted on This Computer");
    // Waiting in the local file meanwhile: made before anyone signed in.
    QMProject waiting;
    waiting._id = store::ObjectId::generate();
    waiting.oldId = "WAITING";
    waiting.name = "Made before signing in";
    // Written straight into the local store, because RealmManager still works on the synced one at
    // this point.
    local->write([&] { local->add(waiting); });

    // The service still fails during the restart and recovers only afterwards, so the queued
    // deletion has to survive the end of the program.
    restartProgram();
    ASSERT_EQ(devcloudtest::postJson(http, "/__control/reset", nlohmann::json::object())->status, 200);
    // The count runs on over the restart: the first announcement came from the sign-in in SetUp().
    ASSERT_TRUE(waitForCloud(2));
    ASSERT_TRUE(waitUntil([&] { return alerts->shown.size() == 3; }, 20000));
    EXPECT_EQ(alerts->shown[2].messageText, "Account Deleted");
    EXPECT_FALSE(auth->user) << "signed out";
    EXPECT_EQ(synced(), local);
    EXPECT_EQ(local->objects<QMProject>().size(), 1) << "still here, not taken into the deleted account";
    EXPECT_EQ(quitRequests, 0);
    ASSERT_TRUE(waitUntil(
        [&] { return secondComputer->objects<QMProject>().isEmpty() && secondComputer->objects<QMInterval>().isEmpty(); },
        20000));
    expectOnlyCards(*secondComputer);

    // A later sign-in of the same user is an ordinary one.
    const int posts = cloudPostCount;
    signInAs("u1", "one@example.com");
    SessionManager::shared().startSession();
    ASSERT_TRUE(waitForCloud(posts + 1));
    // The condition is never met, so this just runs the event loop for 300 ms, time enough for a
    // leftover deletion to sign the user out again.
    waitUntil([] { return false; }, 300);
    EXPECT_TRUE(auth->user);
    // This time the project that waited in the local store is taken into the account.
    EXPECT_EQ(synced()->objects<QMProject>().size(), 1);
    EXPECT_EQ(synced()->objects<QMSettings>().size(), 1);
}

// The deletion's steps need no pane: only a quit request and a way to show the wait.
TEST_F(AccountDeletionTest, RunsWithoutAPane)
{
    const auto deletedStore = synced();
    // Records each change of the wait display: true when it starts, false when it ends.
    QList<bool> waits;
    AccountDeletion deletion(
        [this] {
            ++quitRequests;
            return true;
        },
        20000);
    deletion.run([&](bool waiting) { waits << waiting; });
    // Checked right after run() returns, so the call only starts the work and the rest happens in
    // the event loop.
    EXPECT_EQ(waits, QList<bool>{true});
    ASSERT_TRUE(waitUntil([&] { return quitRequests == 1; }, 20000));
    EXPECT_EQ(waits, (QList<bool>{true, false}));
    // The confirmation belongs to the pane, and an accepted quit needs no closing message, so
    // nothing is shown at all.
    EXPECT_TRUE(alerts->shown.isEmpty());
    EXPECT_FALSE(auth->user);
    expectOnlyCards(*deletedStore);
}

TEST_F(AccountDeletionTest, AFailedSignOutIsReportedAsSuch)
{
    // The failure comes after the records are deleted, so the outcome has to report both.
    auth->signOutError = "The keychain is locked";
    platform::Console::Capture out;
    GeneralSettingsViewController pane;
    confirmDeletion(pane);
    ASSERT_TRUE(waitUntil([&] { return alerts->shown.size() == 2; }, 20000));
    EXPECT_EQ(alerts->shown[1].style, platform::Alert::Style::Warning);
    EXPECT_EQ(alerts->shown[1].informativeText, "Your data has been deleted, but signing out failed: The keychain is locked");
    EXPECT_TRUE(out.contains("Error signing out: The keychain is locked"));
    EXPECT_TRUE(auth->user);
    EXPECT_EQ(quitRequests, 0);
    // The user is still signed in, so synced() still gives the account's store and no pointer had
    // to be kept.
    expectOnlyCards(*synced());
}

TEST_F(AccountDeletionTest, ACancelledQuitLeavesTheDeletedUsersStoreForTheLocalOne)
{
    quitAnswer = false;
    // Taken before the deletion, so that the check below can ask for exactly one more announcement
    // of the local store.
    const int reopenedBefore = localPostCount;
    GeneralSettingsViewController pane;
    confirmDeletion(pane);
    ASSERT_TRUE(waitUntil([&] { return alerts->shown.size() == 2; }, 20000));
    EXPECT_EQ(quitRequests, 1);
    EXPECT_EQ(alerts->shown[1].messageText, "Account Deleted");
    EXPECT_EQ(alerts->shown[1].informativeText, "Your account has been successfully deleted.");
    EXPECT_EQ(alerts->shown[1].style, platform::Alert::Style::Informational);
    EXPECT_EQ(synced()->path(), RealmManager::localConfiguration().path);
    EXPECT_EQ(localPostCount, reopenedBefore + 1);
    EXPECT_EQ(synced()->objects<QMProject>().size(), 0) << "nothing is copied back";
    // SetUp() emptied the local store of cards too, so a single card here would have come from the
    // deleted account.
    EXPECT_EQ(synced()->objects<QMCard>().size(), 0);
}

} // namespace
