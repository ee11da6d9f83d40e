#include "SyncFixture.h"
#include "support/ScriptedAuth.h"
#include "platform/Console.h"
#include "platform/NotificationCenter.h"
#include "services/NotificationNames.h"
#include "services/RealmManager.h"
#include "services/SessionManager.h"


using platform::Console::Capture;
using testsupport::ScriptedAuth;

class SessionManagerTest : public SyncFixture
{
protected:
    void SetUp() override
    {
        SyncFixture::SetUp();
        auto fake = std::make_unique<ScriptedAuth>();
        auth = fake.get();
        cloud::HostedAuth::setAuth(std::move(fake));
        auto& manager = RealmManager::shared();
        manager.app = std::make_shared<store::SyncApp>("quillmere-dev", cloud->baseUrl());
        manager.setSignedInEmailProvider([this]() -> std::optional<QString> {
            return auth->user ? auth->user->email : std::nullopt;
        });
        manager.setupLocalRealm();
        local = manager.realm;
        localPosts = center().addObserver(NotificationNames::localRealmInitializationCompleted,
                                          [this](const QVariant&) { ++localPostCount; });
        cloudPosts = center().addObserver(NotificationNames::connectedToCloudRealm,
                                          [this](const QVariant&) { ++cloudPostCount; });
    }

    void TearDown() override
    {
        auto& manager = RealmManager::shared();
        if (manager.realm && manager.realm != local)
            manager.realm->close();
        manager.realm.reset();
        manager.setSignedInEmailProvider({});
        // Drops its open connections, so the stand-in stops at once.
        manager.app = std::make_shared<store::SyncApp>("quillmere-dev", cloud->baseUrl());
        cloud::HostedAuth::setAuth(nullptr);
        SyncFixture::TearDown();
    }

    static platform::NotificationCenter& center() { return platform::NotificationCenter::defaultCenter(); }

    void signInAs(const std::string& sub, std::optional<std::string> email)
    {
        auth->idToken = idTokenFor(sub, email);
        cloud::AuthUser user;
        user.uid = QString::fromStdString(sub);
        if (email)
            user.email = QString::fromStdString(*email);
        auth->setUser(user);
    }

    bool waitForCloud(int count) { return waitUntil([&] { return cloudPostCount >= count; }, 20000); }

    ScriptedAuth* auth = nullptr;
    std::shared_ptr<store::Store> local;
    platform::NotificationCenter::Token localPosts, cloudPosts;
    int localPostCount = 0;
    int cloudPostCount = 0;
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
