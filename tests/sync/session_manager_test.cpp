#include "SessionFixture.h"
#include "platform/Console.h"
#include "platform/NotificationCenter.h"
#include "services/NotificationNames.h"
#include "services/RealmManager.h"
#include "services/SessionManager.h"

using platform::Console::Capture;

class SessionManagerTest : public SessionFixture
{
protected:
    // Signs the user in, adds the projects to the synced store, waits until the
    // service has them and signs out again: the local file then holds the copies.
    void workSignedInThenSignOut(const std::string& sub, const std::string& email, const QStringList& projects)
    {
        auto& manager = RealmManager::shared();
        const int posts = cloudPostCount;
        signInAs(sub, email);
        SessionManager::shared().startSession();
        ASSERT_TRUE(waitForCloud(posts + 1));
        for (const QString& name : projects)
            manager.addProject(name);
        ASSERT_TRUE(waitUntil([&] { return uploaded(manager.realm); }, 10000));
        SessionManager::shared().signOut();
        ASSERT_TRUE(waitUntil([&] { return manager.realm == local; }, 5000));
    }

    static bool uploaded(const std::shared_ptr<store::Store>& s)
    {
        auto* session = qobject_cast<store::SyncSession*>(s->attachment());
        return session && session->queuedChanges() == 0;
    }
};

TEST_F(SessionManagerTest, StartWithoutAUserReopensTheLocalStore)
{
    Capture out;
    SessionManager::shared().startSession();
    EXPECT_EQ(localPostCount, 1);
    EXPECT_TRUE(out.containsPrefix("Realm Database Path: "));
    EXPECT_EQ(RealmManager::shared().realm, local);
}

TEST_F(SessionManagerTest, SignInMovesRecordsAndSignOutBringsThemBackEachTime)
{
    auto& manager = RealmManager::shared();
    manager.addProject("Before sign-in");
    auto& session = SessionManager::shared();

    for (int round = 1; round <= 2; ++round) {
        Capture out;
        signInAs("u1", "one@example.com");
        session.startSession();
        ASSERT_TRUE(waitForCloud(round)) << out.lines().join('\n').toStdString();
        EXPECT_TRUE(out.contains("Successfully logged in and opened realm"));
        EXPECT_NE(manager.realm, local);
        EXPECT_EQ(manager.realm->objects<QMProject>().size(), 1);
        EXPECT_EQ(manager.realm->objects<QMProject>().first()->partition_key, "one@example.com");
        EXPECT_EQ(local->objects<QMProject>().size(), 0) << "moved, not copied";

        const int postsBefore = localPostCount;
        EXPECT_EQ(session.signOut(), std::nullopt);
        ASSERT_TRUE(waitUntil([&] { return localPostCount == postsBefore + 1; }, 5000));
        waitUntil([] { return false; }, 200);
        EXPECT_EQ(localPostCount, postsBefore + 1) << "one reopening per sign-out";
        EXPECT_EQ(manager.realm, local);
        EXPECT_EQ(local->objects<QMProject>().size(), 1) << "the synced records come back";
        EXPECT_EQ(auth->listenerCount(), 0) << "the sign-out listener is gone";
    }
}

TEST_F(SessionManagerTest, AUserWithoutAnEmailSyncsTheEmptyPartition)
{
    signInAs("nomail", std::nullopt);
    SessionManager::shared().startSession();
    ASSERT_TRUE(waitForCloud(1));
    RealmManager::shared().addProject("Mine");
    EXPECT_EQ(RealmManager::shared().realm->objects<QMProject>().first()->partition_key, "");
}

TEST_F(SessionManagerTest, FailuresKeepTheLocalStore)
{
    auto& session = SessionManager::shared();
    cloud::AuthUser user;
    user.uid = "u1";
    user.email = "one@example.com";
    auth->user = user;

    Capture out;
    auth->tokenError = "The token service is unreachable";
    session.startSession();
    ASSERT_TRUE(waitUntil([&] { return out.containsPrefix("Error fetching ID token: "); }, 5000));
    EXPECT_TRUE(out.contains("Error fetching ID token: The token service is unreachable"));

    auth->tokenError.reset();
    auth->idToken = "not-a-token";
    session.startSession();
    ASSERT_TRUE(waitUntil([&] { return out.containsPrefix("Failed to log in or open realm: "); }, 10000));
    EXPECT_EQ(RealmManager::shared().realm, local);
    EXPECT_EQ(cloudPostCount, 0);

    // A token for another e-mail than the partition asked for is refused by the service.
    auth->idToken = idTokenFor("u2", "two@example.com");
    out.clear();
    session.startSession();
    ASSERT_TRUE(waitUntil([&] { return out.containsPrefix("Failed to log in or open realm: "); }, 10000));
    EXPECT_EQ(RealmManager::shared().realm, local);

    out.clear();
    auth->signOutError = "The keychain is locked";
    EXPECT_EQ(session.signOut(), std::optional<QString>("The keychain is locked"));
    EXPECT_EQ(out.lines(), QStringList{"Error signing out: The keychain is locked"});
    EXPECT_EQ(auth->listenerCount(), 0);
}

namespace {

QStringList projectNames(store::Store& s)
{
    QStringList names;
    s.objects<QMProject>().forEach([&](const QMProject& p) { names << p.name.value_or(""); });
    names.sort();
    return names;
}

} // namespace

// The copies a sign-out leaves in the local file are the signed-out user's:
// whoever signs in next gets only what was made or changed while signed out.
TEST_F(SessionManagerTest, OneUsersRecordsNeverReachAnotherUsersPartition)
{
    auto& manager = RealmManager::shared();
    auto& session = SessionManager::shared();
    ASSERT_NO_FATAL_FAILURE(workSignedInThenSignOut("ua", "a@example.com", {"A's project"}));
    ASSERT_EQ(projectNames(*local), QStringList{"A's project"});
    manager.addProject("Made while signed out");

    signInAs("ub", "b@example.com");
    session.startSession();
    ASSERT_TRUE(waitForCloud(2));
    EXPECT_EQ(projectNames(*manager.realm), QStringList{"Made while signed out"});
    EXPECT_EQ(projectNames(*local), QStringList{}) << "the local file is left empty";
    ASSERT_TRUE(waitUntil([&] { return uploaded(manager.realm); }, 10000));

    // Read back at the service, as another computer of each user would.
    const auto b = login(idTokenFor("ub", "b@example.com"));
    ASSERT_TRUE(b.user);
    const auto [bStore, bError] = open(*b.user, "b@example.com", computerB.path());
    ASSERT_TRUE(bStore) << (bError ? bError->description().toStdString() : "");
    EXPECT_EQ(projectNames(*bStore), QStringList{"Made while signed out"});
    const auto a = login(idTokenFor("ua", "a@example.com"));
    const auto [aStore, aError] = open(*a.user, "a@example.com", computerA.path());
    ASSERT_TRUE(aStore);
    EXPECT_EQ(projectNames(*aStore), QStringList{"A's project"});
}

// A stale copy from a sign-out never overwrites what the same user did on
// another computer meanwhile, nor brings back what was deleted there.
TEST_F(SessionManagerTest, ASignInKeepsEditsAndDeletionsMadeOnAnotherComputer)
{
    auto& manager = RealmManager::shared();
    auto& session = SessionManager::shared();
    ASSERT_NO_FATAL_FAILURE(workSignedInThenSignOut("ua", "a@example.com", {"Keep", "Gone"}));

    // Computer 2 renames one project and deletes the other.
    const auto other = login(idTokenFor("ua", "a@example.com"));
    ASSERT_TRUE(other.user);
    const auto [second, error] = open(*other.user, "a@example.com", computerB.path());
    ASSERT_TRUE(second);
    second->write([&] {
        auto keep = *second->objects<QMProject>().filter("name == %@", {"Keep"}).first();
        keep.name = "Edited elsewhere";
        second->update(keep);
        auto gone = *second->objects<QMProject>().filter("name == %@", {"Gone"}).first();
        second->remove(gone);
    });
    ASSERT_TRUE(waitUntil([&] { return uploaded(second); }, 10000));

    // Computer 1, still holding the old copies, signs the same user in again.
    signInAs("ua", "a@example.com");
    session.startSession();
    ASSERT_TRUE(waitForCloud(2));
    EXPECT_EQ(projectNames(*manager.realm), QStringList{"Edited elsewhere"});
    EXPECT_EQ(projectNames(*local), QStringList{});
}

// A sign-out while the first download still runs: the open that completes
// afterwards belongs to nobody and changes nothing.
TEST_F(SessionManagerTest, AnOpenThatEndsAfterTheSignOutIsClosedAndIgnored)
{
    auto& manager = RealmManager::shared();
    auto& session = SessionManager::shared();
    manager.addProject("Local");
    auto http = devcloudtest::client(*cloud);
    ASSERT_EQ(devcloudtest::postJson(http, "/__control/fail",
                                     {{"endpoint", "/api/sync"}, {"status", 0}, {"delayMs", 1500}, {"times", 0}})
                  ->status,
              200);

    Capture out;
    signInAs("ua", "a@example.com");
    session.startSession();
    waitUntil([] { return false; }, 300); // the download is under way
    auth->signOutError.reset();
    session.signOut();
    ASSERT_TRUE(waitUntil([&] { return out.containsPrefix("Closed a synced store that opened after"); }, 10000))
        << out.lines().join('\n').toStdString();
    waitUntil([] { return false; }, 200);
    EXPECT_EQ(cloudPostCount, 0);
    EXPECT_EQ(manager.realm, local);
    EXPECT_EQ(projectNames(*local), QStringList{"Local"}) << "nothing moved";
    EXPECT_FALSE(out.contains("Successfully logged in and opened realm"));
}
