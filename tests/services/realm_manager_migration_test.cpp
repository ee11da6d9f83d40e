/*
 * Checks how records move between a local store file and a synced store when a user signs in or
 * out. A test fills a store through the manager or by direct writes, points manager().realm at the
 * store to use, runs a migration and compares counts, names and partition keys. Signing in moves
 * the user's records and deletes the local ones, while signing out copies them back and keeps the
 * synced ones. User, realm and migration have to change in a set order, which signInAs and signOut
 * keep for the tests where several users share the local file.
 */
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
        // addProject also makes the project's four cards, which is where the QMCard counts of 4 in
        // these tests come from.
        const auto p = manager().addProject("Home");
        QMTask t;
        t.name = "Write";
        t.project_id = p->oldId;
        const auto task = manager().addTask(t);
        manager().addInterval(*task, 25, 0);
        // The rule and the goal are written straight into whichever store realm points at, with an
        // _id set by hand.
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

    // Keyed by type name, so that two stores, or one store before and after a step, compare in a
    // single EXPECT_EQ.
    static std::map<QString, qsizetype> counts(store::Store& s)
    {
        return {{"QMProject", s.objects<QMProject>().size()}, {"QMCard", s.objects<QMCard>().size()},
                {"QMTask", s.objects<QMTask>().size()},       {"QMInterval", s.objects<QMInterval>().size()},
                {"RepeatTask", s.objects<RepeatTask>().size()}, {"QMGoal", s.objects<QMGoal>().size()},
                {"QMSettings", s.objects<QMSettings>().size()}};
    }

    // One user of this computer: the synced store of their partition and their e-mail.
    struct User
    {
        std::shared_ptr<store::Store> synced;
        QString email;
    };

    // What the session manager does, with `user`'s synced store standing for the one opened.
    void signInAs(const User& user)
    {
        // The e-mail must be set before the migration runs, because the migration stamps it on the
        // copies and uses it to tell which local records may move.
        signIn(user.email);
        manager().realm = user.synced;
        manager().migrateLocalDataToCloud();
    }
    void signOut()
    {
        // This has to run while realm is still the synced store. After the switch below, source
        // and target would both be the local file and nothing would come back.
        manager().migrateCloudDataToLocal();
        signIn(std::nullopt);
        manager().realm = store;
    }

    // Sorted, so expected lists are written alphabetically and do not depend on the order in which
    // the store returns records.
    template <class T>
    static QStringList names(store::Store& s)
    {
        QStringList out;
        s.objects<T>().forEach([&](const T& r) { out << r.name.value_or(""); });
        out.sort();
        return out;
    }

    // The first match is dereferenced without a check, so the name must be known to exist in the
    // store.
    template <class T>
    static T named(store::Store& s, const QString& name)
    {
        return *s.objects<T>().filter("name == %@", {name}).first();
    }

    std::shared_ptr<store::Store> cloud;
};

TEST_F(RealmManagerMigrationTest, SignInMovesLocalRecordsIntoTheSyncedStore)
{
    addSampleData();
    manager().createDefaultSettingsIfNeeded();
    // Taken before the migration, since the local store is empty afterwards and there would be
    // nothing left to compare with.
    const auto localTask = *store->objects<QMTask>().first();
    signIn("me@example.com");
    manager().realm = cloud;

    // Capturing starts only here, because adding the interval and the default settings prints
    // lines of its own.
    Capture out;
    manager().migrateLocalDataToCloud();
    EXPECT_EQ(out.lines(), QStringList{"Data migration to cloud realm completed successfully."});
    const std::map<QString, qsizetype> moved{{"QMProject", 1}, {"QMCard", 4},     {"QMTask", 1},    {"QMInterval", 1},
                                             {"RepeatTask", 1}, {"QMGoal", 1},    {"QMSettings", 1}};
    EXPECT_EQ(counts(*cloud), moved);
    for (const auto& [type, n] : counts(*store))
        EXPECT_EQ(n, 0) << type.toStdString();

    // The copy is found by its old oldId and keeps _id and card_id, so references between records
    // still hold after the move. The partition key becomes the signed-in e-mail.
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
    // Both records go in with different ids. The first one added is expected to be copied (40, not
    // 50), and both are deleted locally.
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
    // The copy has the same key as the local project but another name and partition, so the
    // migration meets a record that already exists and has to replace it. A second project or the
    // old name would show that it did not.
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
    // With realm already on the synced store, the sample data is created there and the local file
    // starts out empty.
    manager().realm = cloud;
    signIn("me@example.com");
    addSampleData();
    manager().createDefaultSettingsIfNeeded();
    Capture out;
    manager().migrateCloudDataToLocal();
    EXPECT_EQ(out.lines(), QStringList{"Data migration from cloud realm completed successfully."});
    EXPECT_EQ(counts(*store), counts(*cloud));
    // The local copy keeps the e-mail as its partition key, which later tells whose record it is.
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
    // A move to the cloud deletes its source records after copying. With source and target the
    // same store, that deletion would wipe the data, so the counts must not change.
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
    // The open write transaction keeps the migration from starting its own write on this store. It
    // is cancelled before the checks below.
    cloud->beginWrite();
    out.clear();
    manager().migrateLocalDataToCloud();
    cloud->cancelWrite();
    ASSERT_EQ(out.lines().size(), 1);
    // Only the prefix is compared, as the rest of the line is the store's own error text.
    EXPECT_TRUE(out.lines()[0].startsWith("Migration error: "));
    EXPECT_EQ(store->objects<QMTask>().size(), 1);
    EXPECT_EQ(cloud->objects<QMTask>().size(), 0);
}

TEST_F(RealmManagerMigrationTest, DeleteAllUserDataKeepsCards)
{
    addSampleData();
    manager().createDefaultSettingsIfNeeded();
    // deleteAllUserData is static and works on the store it is given, inside a write transaction
    // that the caller opens.
    store->write([&] { RealmManager::deleteAllUserData(*store); });
    const auto left = counts(*store);
    EXPECT_EQ(left.at("QMCard"), 4);
    for (const auto& [type, n] : left) {
        if (type != "QMCard")
            EXPECT_EQ(n, 0) << type.toStdString();
    }
}

// Two users take turns on one computer, each editing the other's copies' neighbours
// while signed out: every record reaches its own user's partition and no other.
TEST_F(RealmManagerMigrationTest, AnotherUsersRecordsAndWhatRefersToThemWaitForThatUser)
{
    const User a{cloud, "a@example.com"};
    const User b{openOther("b.realm"), "b@example.com"};
    signIn(a.email);
    manager().realm = a.synced;
    const QMProject home = *manager().addProject("Home");
    const QMProject work = *manager().addProject("Work");
    QMTask draft;
    draft.name = "Write";
    draft.project_id = home.oldId;
    const QMTask write = *manager().addTask(draft);
    manager().createDefaultSettingsIfNeeded();
    // Kept to show later that B gets a settings record with another _id.
    const auto aSettings = *a.synced->objects<QMSettings>().first();
    signOut();

    // A, signed out, renames one project, adds a task to the other and a project.
    auto renamed = named<QMProject>(*store, "Home");
    ASSERT_TRUE(manager().updateProject(renamed, "Home renamed"));
    draft.name = "In work";
    draft.project_id = work.oldId;
    ASSERT_TRUE(manager().addTask(draft));
    // Made with nobody signed in, but after A was. It is expected to wait for A and not go to
    // whoever signs in next.
    ASSERT_TRUE(manager().addProject("Made signed out"));
    ASSERT_TRUE(manager().setBoolSetting("isDarkTheme", true));
    const auto before = counts(*store);

    signInAs(b);
    // B's store was empty and A's settings may not move there, so the single settings record is
    // one made for B during sign-in.
    for (const auto& [type, n] : counts(*b.synced))
        EXPECT_EQ(n, type == "QMSettings" ? 1 : 0) << type.toStdString();
    const auto bSettings = *b.synced->objects<QMSettings>().first();
    EXPECT_EQ(bSettings.partition_key, b.email);
    EXPECT_NE(bSettings._id, aSettings._id) << "B's own record, not A's";
    EXPECT_EQ(bSettings.isDarkTheme, std::nullopt) << "none of A's choices";
    EXPECT_TRUE(manager().setBoolSetting("isTickSound", true)) << "settings save at once";
    EXPECT_EQ(counts(*store), before) << "A's records stay in the file as they are";
    ASSERT_TRUE(manager().addProject("B's"));
    signOut();
    // The file now holds A's settings beside B's, so fetchSettings has to pick the record of the
    // user who signed out last.
    EXPECT_EQ(manager().fetchSettings()->partition_key, b.email) << "signed out, B keeps B's settings";

    // Signed out after B: what refers to A's records is A's, what refers to B's is B's.
    QMTask sub;
    // None of these three records gets a partition key. Their owner can be found only through what
    // they point at: the sub-task through its parent task, the card through its project and the
    // rule through its task, all of them A's.
    sub._id = store::ObjectId::generate();
    sub.oldId = "sub-task";
    sub.name = "Sub-task";
    sub.parent_id = write.oldId;
    QMCard card;
    card._id = store::ObjectId::generate();
    card.oldId = "extra-card";
    card.name = "Extra";
    card.project_id = work.oldId;
    RepeatTask rule;
    rule._id = store::ObjectId::generate();
    rule.task_id = write.oldId;
    store->write([&] {
        store->add(sub);
        store->add(card);
        store->add(rule);
    });
    ASSERT_TRUE(manager().addInterval(write, 25, 0));
    draft.name = "B's offline";
    draft.project_id = named<QMProject>(*store, "B's").oldId;
    ASSERT_TRUE(manager().addTask(draft));

    signInAs(b);
    EXPECT_EQ(names<QMProject>(*b.synced), QStringList{"B's"});
    EXPECT_EQ(names<QMTask>(*b.synced), QStringList{"B's offline"});
    // These are the cards of B's own project. The extra card belongs to Work and must not be among
    // them.
    EXPECT_EQ(b.synced->objects<QMCard>().size(), 4);
    EXPECT_EQ(b.synced->objects<QMInterval>().size(), 0);
    EXPECT_EQ(b.synced->objects<RepeatTask>().size(), 0);
    EXPECT_EQ(b.synced->objects<QMSettings>().size(), 1);
    signOut();

    signInAs(a);
    EXPECT_EQ(names<QMProject>(*a.synced), (QStringList{"Home renamed", "Made signed out", "Work"}));
    EXPECT_EQ(names<QMTask>(*a.synced), (QStringList{"In work", "Sub-task", "Write"}));
    // Three projects with four cards each make 12, and the extra card added to Work makes 13.
    EXPECT_EQ(a.synced->objects<QMCard>().size(), 13);
    EXPECT_EQ(a.synced->objects<QMInterval>().size(), 1);
    EXPECT_EQ(a.synced->objects<RepeatTask>().size(), 1);
    ASSERT_EQ(a.synced->objects<QMSettings>().size(), 1);
    EXPECT_EQ(a.synced->objects<QMSettings>().first()->isDarkTheme, true) << "A's signed-out change";
    a.synced->objects<QMProject>().forEach([&](const QMProject& p) { EXPECT_EQ(p.partition_key, a.email); });
    EXPECT_EQ(names<QMProject>(*store), QStringList{"B's"}) << "only B's copies are left in the file";
    EXPECT_EQ(names<QMTask>(*store), QStringList{"B's offline"});
    EXPECT_EQ(store->objects<QMSettings>().size(), 1);
}

TEST_F(RealmManagerMigrationTest, ADeletionMadeSignedOutReachesOnlyItsOwnPartition)
{
    const User a{cloud, "a@example.com"};
    const User b{openOther("b.realm"), "b@example.com"};
    signIn(a.email);
    manager().realm = a.synced;
    manager().addProject("Keep");
    const QMProject gone = *manager().addProject("Gone");
    signOut();
    // Only the local copy is deleted here. The deletion has to be remembered until A returns,
    // because copying the remaining records alone would leave "Gone" in A's synced store.
    ASSERT_TRUE(manager().deleteProject(*gone.oldId));

    signInAs(b);
    EXPECT_EQ(names<QMProject>(*a.synced), (QStringList{"Gone", "Keep"}));
    signOut();
    signInAs(a);
    EXPECT_EQ(names<QMProject>(*a.synced), QStringList{"Keep"});
    // Of the eight cards made for two projects, the four of the deleted project are gone too.
    EXPECT_EQ(a.synced->objects<QMCard>().size(), 4);
    EXPECT_TRUE(b.synced->objects<QMProject>().isEmpty());
}

// Made while a user was signed in but their synced store had not opened (a
// login that failed): the record names them and waits for them.
TEST_F(RealmManagerMigrationTest, RecordsMadeForASignedInUserWaitForThem)
{
    const User b{openOther("b.realm"), "b@example.com"};
    const User c{openOther("c.realm"), "c@example.com"};
    // No user has been signed in yet, so this project has no owner and goes to the first user who
    // signs in, here B.
    manager().addProject("Before anyone");
    // Only the user changes here. realm is still the local store, so C's project lands in the
    // local file under C's e-mail.
    signIn(c.email);
    manager().addProject("C's");
    signInAs(b);
    EXPECT_EQ(names<QMProject>(*b.synced), QStringList{"Before anyone"});
    signOut();
    signInAs(c);
    EXPECT_EQ(names<QMProject>(*c.synced), QStringList{"C's"});
    EXPECT_EQ(c.synced->objects<QMCard>().size(), 4);
}
