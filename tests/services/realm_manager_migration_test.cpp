#include "support/RealmManagerFixture.h"

using platform::Console::Capture;

// `store` is the local file (the process default); `cloud` stands for the synced store.
class RealmManagerMigrationTest : public RealmManagerFixture
{
protected:
    void SetUp() override
    {
        RealmManagerFixture::SetUp();
        cloud = openOther("cloud.realm");
    }
    void TearDown() override
    {
        cloud->close();
        RealmManagerFixture::TearDown();
    }

    // Adds a project with its cards, a task and an interval to the store in use.
    void addSampleData()
    {
        const auto p = manager().addProject("Home");
        QMTask t;
        t.name = "Write";
        t.project_id = p->oldId;
        const auto task = manager().addTask(t);
        manager().addInterval(*task, 25, 0);
        RepeatTask rule;
        rule._id = store::ObjectId::generate();
        rule.days_of_week = {1, 2};
        QMGoal goal;
        goal._id = store::ObjectId::generate();
        goal.goal = "Read";
        manager().realm->write([&] {
            manager().realm->add(rule);
            manager().realm->add(goal);
        });
    }

    static std::map<QString, qsizetype> counts(store::Store& s)
    {
        return {{"QMProject", s.objects<QMProject>().size()}, {"QMCard", s.objects<QMCard>().size()},
                {"QMTask", s.objects<QMTask>().size()},       {"QMInterval", s.objects<QMInterval>().size()},
                {"RepeatTask", s.objects<RepeatTask>().size()}, {"QMGoal", s.objects<QMGoal>().size()},
                {"QMSettings", s.objects<QMSettings>().size()}};
    }

    std::shared_ptr<store::Store> cloud;
};

TEST_F(RealmManagerMigrationTest, SignInMovesLocalRecordsIntoTheSyncedStore)
{
    addSampleData();
    manager().createDefaultSettingsIfNeeded();
    const auto localTask = *store->objects<QMTask>().first();
    signIn("me@example.com");
    manager().realm = cloud;

    Capture out;
    manager().migrateLocalDataToCloud();
    EXPECT_EQ(out.lines(), QStringList{"Data migration to cloud realm completed successfully."});
    const std::map<QString, qsizetype> moved{{"QMProject", 1}, {"QMCard", 4},     {"QMTask", 1},    {"QMInterval", 1},
                                             {"RepeatTask", 1}, {"QMGoal", 1},    {"QMSettings", 1}};
    EXPECT_EQ(counts(*cloud), moved);
    for (const auto& [type, n] : counts(*store))
        EXPECT_EQ(n, 0) << type.toStdString();

    const auto cloudTask = *cloud->objects<QMTask>().filter("oldId == %@", {localTask.oldId}).first();
    EXPECT_EQ(cloudTask._id, localTask._id);
    EXPECT_EQ(cloudTask.card_id, localTask.card_id);
    EXPECT_EQ(cloudTask.partition_key, "me@example.com");
    EXPECT_EQ(cloud->objects<RepeatTask>().first()->days_of_week, (store::IntList{1, 2}));
}

TEST_F(RealmManagerMigrationTest, SyncedSettingsWinAndOnlyOneLocalSettingsIsEverCopied)
{
    QMSettings a, b;
    a._id = store::ObjectId::generate();
    a.work_interval = 40;
    b._id = store::ObjectId::generate();
    b.work_interval = 50;
    store->write([&] {
        store->add(a);
        store->add(b);
    });
    manager().realm = cloud;
    manager().migrateLocalDataToCloud();
    ASSERT_EQ(cloud->objects<QMSettings>().size(), 1);
    EXPECT_EQ(cloud->objects<QMSettings>().first()->work_interval, 40);
    EXPECT_EQ(store->objects<QMSettings>().size(), 0);

    // With settings already synced, the local one is skipped and still deleted.
    QMSettings c;
    c._id = store::ObjectId::generate();
    c.work_interval = 60;
    store->write([&] { store->add(c); });
    manager().migrateLocalDataToCloud();
    EXPECT_EQ(cloud->objects<QMSettings>().first()->work_interval, 40);
    EXPECT_EQ(store->objects<QMSettings>().size(), 0);
}

TEST_F(RealmManagerMigrationTest, ExistingKeysAreOverwrittenWithThePartition)
{
    addSampleData();
    auto project = *store->objects<QMProject>().first();
    QMProject older = store::unsavedCopy(project);
    older.name = "Old name";
    older.partition_key = "someone@else";
    cloud->write([&] { cloud->add(older); });
    signIn(std::nullopt); // a user without an e-mail
    manager().realm = cloud;
    manager().migrateLocalDataToCloud();
    ASSERT_EQ(cloud->objects<QMProject>().size(), 1);
    EXPECT_EQ(cloud->objects<QMProject>().first()->name, "Home");
    EXPECT_EQ(cloud->objects<QMProject>().first()->partition_key, "");
}

TEST_F(RealmManagerMigrationTest, SignOutCopiesSyncedRecordsBackAndKeepsThem)
{
    manager().realm = cloud;
    signIn("me@example.com");
    addSampleData();
    manager().createDefaultSettingsIfNeeded();
    Capture out;
    manager().migrateCloudDataToLocal();
    EXPECT_EQ(out.lines(), QStringList{"Data migration from cloud realm completed successfully."});
    EXPECT_EQ(counts(*store), counts(*cloud));
    EXPECT_EQ(store->objects<QMTask>().first()->partition_key, "me@example.com");
    EXPECT_EQ(cloud->objects<QMTask>().size(), 1) << "the synced records stay";

    // Signing out before the synced store opened copies the local store onto itself.
    manager().realm = store;
    const auto before = counts(*store);
    out.clear();
    manager().migrateCloudDataToLocal();
    EXPECT_EQ(counts(*store), before);
    EXPECT_EQ(out.lines(), QStringList{"Data migration from cloud realm completed successfully."});
    // And a copy "to the cloud" onto the local store itself loses nothing.
    manager().migrateLocalDataToCloud();
    EXPECT_EQ(counts(*store), before);
}

TEST_F(RealmManagerMigrationTest, FailuresPrintAndLeaveTheLocalRecords)
{
    addSampleData();
    manager().realm.reset();
    Capture out;
    manager().migrateLocalDataToCloud();
    manager().migrateCloudDataToLocal();
    EXPECT_EQ(out.lines(), (QStringList{"Migration error: Cloud Realm is not initialized",
                                        "Migration error: Cloud Realm is not accessible"}));

    // A copy whose write fails keeps every local record.
    manager().realm = cloud;
    cloud->beginWrite();
    out.clear();
    manager().migrateLocalDataToCloud();
    cloud->cancelWrite();
    ASSERT_EQ(out.lines().size(), 1);
    EXPECT_TRUE(out.lines()[0].startsWith("Migration error: "));
    EXPECT_EQ(store->objects<QMTask>().size(), 1);
    EXPECT_EQ(cloud->objects<QMTask>().size(), 0);
}

TEST_F(RealmManagerMigrationTest, DeleteAllUserDataKeepsCards)
{
    addSampleData();
    manager().createDefaultSettingsIfNeeded();
    store->write([&] { RealmManager::deleteAllUserData(*store); });
    const auto left = counts(*store);
    EXPECT_EQ(left.at("QMCard"), 4);
    for (const auto& [type, n] : left) {
        if (type != "QMCard")
            EXPECT_EQ(n, 0) << type.toStdString();
    }
}
