/*
 * Signs users in and out through SessionManager against a test cloud service and checks where
 * their records end up: in the local store, in the synced store, or in a user's partition as the
 * service holds it. A typical test signs in, waits for the synced store to open, works through
 * RealmManager, whose realm switches between the local and the synced store, and signs out again.
 * Opening, uploading and reopening end after the call that starts them, so tests poll with
 * waitUntil before they compare. The managers are shared singletons and the post counters add up
 * over a test, so expected counts depend on the sign-ins and sign-outs before them.
 */
#include "SessionFixture.h"
#include "platform/Console.h"
#include "platform/NotificationCenter.h"
#include "services/NotificationNames.h"
#include "services/RealmManager.h"
#include "services/SessionJournal.h"
#include "services/SessionManager.h"
#include "services/SettingsRecordMerge.h"

#include <QThread>

using platform::Console::Capture;

class SessionManagerTest : public SessionFixture
{
};

TEST_F(SessionManagerTest, StartWithoutAUserReopensTheLocalStore)
{
    // The capture is in place before the call, so that what startSession prints is recorded.
    Capture out;
    SessionManager::shared().startSession();
    // Nothing waits here: without a user, the reopening must be complete when startSession
    // returns.
    EXPECT_EQ(localPostCount, 1);
    EXPECT_TRUE(out.containsPrefix("Realm Database Path: "));
    EXPECT_EQ(RealmManager::shared().realm, local);
}

TEST_F(SessionManagerTest, SignInMovesRecordsAndSignOutBringsThemBackEachTime)
{
    auto& manager = RealmManager::shared();
    // Made while signed out, so the first round has something to move into the partition.
    manager.addProject("Before sign-in");
    auto& session = SessionManager::shared();

    // The second round shows that the cycle can repeat. waitForCloud takes the running total of
    // cloud openings, hence 1 in the first round and 2 in the second.
    for (int round = 1; round <= 2; ++round) {
        Capture out;
        signInAs("u1", "one@example.com");
        session.startSession();
        ASSERT_TRUE(waitForCloud(round)) << out.lines().join('\n').toStdString();
        EXPECT_TRUE(out.contains("Successfully logged in and opened realm"));
        EXPECT_NE(manager.realm, local);
        // In round 2 the record has already been to the partition and back, so a size of 1 also
        // shows that the returned copy was not added as a duplicate.
        EXPECT_EQ(manager.realm->objects<QMProject>().size(), 1);
        EXPECT_EQ(manager.realm->objects<QMProject>().first()->partition_key, "one@example.com");
        EXPECT_EQ(local->objects<QMProject>().size(), 0) << "moved, not copied";

        // Read before signOut, because the counter keeps the earlier openings and the new post may
        // come during the call or after it.
        const int postsBefore = localPostCount;
        EXPECT_EQ(session.signOut(), std::nullopt);
        ASSERT_TRUE(waitUntil([&] { return localPostCount == postsBefore + 1; }, 5000));
        // The condition is never true, so this spends the full 200 ms. A second reopening gets
        // time to show up; without the delay the count below could pass too early.
        waitUntil([] { return false; }, 200);
        EXPECT_EQ(localPostCount, postsBefore + 1) << "one reopening per sign-out";
        EXPECT_EQ(manager.realm, local);
        EXPECT_EQ(local->objects<QMProject>().size(), 1) << "the synced records come back";
        // Checked in both rounds, so a listener left from the first would be noticed before the
        // second sign-in.
        EXPECT_EQ(auth->listenerCount(), 0) << "the sign-out listener is gone";
    }
}

TEST_F(SessionManagerTest, AUserWithoutAnEmailSyncsTheEmptyPartition)
{
    // The user is signed in but has no e-mail to name a partition; the synced store must open all
    // the same.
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
    // The user is set directly, which leaves the token and the token error to the steps below.
    // They fail at successive stages: fetching the token, logging in with a malformed one, then
    // asking for a partition the token does not cover.
    auth->user = user;

    Capture out;
    auth->tokenError = "The token service is unreachable";
    session.startSession();
    ASSERT_TRUE(waitUntil([&] { return out.containsPrefix("Error fetching ID token: "); }, 5000));
    EXPECT_TRUE(out.contains("Error fetching ID token: The token service is unreachable"));

    // With the error still set, the next attempt would stop at the token fetch again and not reach
    // the login with the bad token.
    auth->tokenError.reset();
    auth->idToken = "not-a-token";
    session.startSession();
    ASSERT_TRUE(waitUntil([&] { return out.containsPrefix("Failed to log in or open realm: "); }, 10000));
    EXPECT_EQ(RealmManager::shared().realm, local);
    // Both failures so far must pass without announcing a cloud store, since whoever listens for
    // that post would switch to it.
    EXPECT_EQ(cloudPostCount, 0);

    // A token for another e-mail than the partition asked for is refused by the service.
    auth->idToken = idTokenFor("u2", "two@example.com");
    // This step waits for the same prefix as the one before. If the old lines stayed, the wait
    // would end at once on the earlier failure and prove nothing about this one.
    out.clear();
    session.startSession();
    ASSERT_TRUE(waitUntil([&] { return out.containsPrefix("Failed to log in or open realm: "); }, 10000));
    EXPECT_EQ(RealmManager::shared().realm, local);

    out.clear();
    auth->signOutError = "The keychain is locked";
    EXPECT_EQ(session.signOut(), std::optional<QString>("The keychain is locked"));
    // Comparing the whole filtered list also checks that the error is printed exactly once.
    EXPECT_EQ(out.lines().filter("Error signing out: "), QStringList{"Error signing out: The keychain is locked"});
    // A refused sign-out leaves the user signed in, yet the listener it used must be removed and
    // its pending mark in the local store cleared. A mark left behind would make the next start
    // finish a sign-out that did not happen.
    EXPECT_EQ(auth->listenerCount(), 0);
    EXPECT_TRUE(auth->user);
    EXPECT_FALSE(PendingSignOut::email(*local)) << "no sign-out left to finish at the next start";
}

namespace {

// Sorts the names, so comparisons do not depend on the order in the store, and expected lists must
// be written in sorted order. Duplicates stay in the list and therefore fail a comparison; a
// record without a name counts as an empty string.
template <class T>
QStringList namesOf(store::Store& s)
{
    QStringList names;
    s.objects<T>().forEach([&](const T& r) { names << r.name.value_or(""); });
    names.sort();
    return names;
}

QStringList projectNames(store::Store& s)
{
    return namesOf<QMProject>(s);
}

} // namespace

// A user's records, and what was made signed out in them, wait in the local
// file while another user signs in, and reach their own partition when they
// sign in again.
TEST_F(SessionManagerTest, OneUsersRecordsNeverReachAnotherUsersPartition)
{
    auto& manager = RealmManager::shared();
    // A fatal assertion inside a helper returns from the helper alone. The wrapper ends the test
    // as well, so that later lines do not run on a half-finished setup.
    ASSERT_NO_FATAL_FAILURE(workSignedInThenSignOut("ua", "a@example.com", {"A's first", "A's second"}));
    ASSERT_EQ(projectNames(*local), (QStringList{"A's first", "A's second"}));
    auto first = *local->objects<QMProject>().filter("name == %@", {"A's first"}).first();
    // Renamed signed out, so the local copy now differs from A's partition. A's next sign-in has
    // to send this edit and not just drop the copy.
    ASSERT_TRUE(manager.updateProject(first, "A's first, renamed"));
    const auto second = *local->objects<QMProject>().filter("name == %@", {"A's second"}).first();
    QMTask task;
    task.name = "A's offline task";
    // Tasks refer to their project by oldId, not by _id. The same value is looked up after A's
    // second sign-in to show that the link survived the move.
    task.project_id = second.oldId;
    ASSERT_TRUE(manager.addTask(task));

    ASSERT_NO_FATAL_FAILURE(signInAndWait("ub", "b@example.com"));
    EXPECT_EQ(projectNames(*manager.realm), QStringList{});
    EXPECT_TRUE(manager.realm->objects<QMTask>().isEmpty());
    // B's partition starts without records, but a signed-in user needs one settings record to save
    // switches in.
    EXPECT_EQ(manager.realm->objects<QMSettings>().size(), 1);
    EXPECT_TRUE(manager.setBoolSetting("isTickSound", true)) << "settings save at once";
    EXPECT_EQ(projectNames(*local), (QStringList{"A's first, renamed", "A's second"})) << "A's records wait";
    manager.addProject("B's");
    ASSERT_NO_FATAL_FAILURE(signOutAndWait());
    // Looks at the partition as the service holds it, since a record of A's could be absent from
    // the store on this computer and still have been uploaded.
    const auto bThere = atService("ub", "b@example.com");
    ASSERT_TRUE(bThere);
    EXPECT_EQ(projectNames(*bThere), QStringList{"B's"});
    EXPECT_TRUE(bThere->objects<QMTask>().isEmpty());
    EXPECT_EQ(bThere->objects<QMSettings>().size(), 1);
    EXPECT_EQ(bThere->objects<QMSettings>().first()->isTickSound, true);

    ASSERT_NO_FATAL_FAILURE(signInAndWait("ua", "a@example.com"));
    EXPECT_EQ(projectNames(*manager.realm), (QStringList{"A's first, renamed", "A's second"}));
    EXPECT_EQ(manager.realm->objects<QMTask>().filter("project_id == %@", {second.oldId}).size(), 1);
    EXPECT_EQ(projectNames(*local), QStringList{"B's"}) << "only B's copies are left";
    // The sign-in is complete before its changes have reached the service, so the rename and the
    // offline task are waited for before the partition is read.
    ASSERT_TRUE(waitUntil([&] { return uploaded(manager.realm); }, 10000));
    const auto aThere = atService("ua", "a@example.com");
    ASSERT_TRUE(aThere);
    EXPECT_EQ(projectNames(*aThere), (QStringList{"A's first, renamed", "A's second"}));
    EXPECT_EQ(namesOf<QMTask>(*aThere), QStringList{"A's offline task"});
    EXPECT_EQ(aThere->objects<QMSettings>().size(), 1);
}

// What was made before anyone signed in goes to the first user; then two users
// take turns, each working signed in and on after signing out. Every name
// carries its user's prefix.
TEST_F(SessionManagerTest, UsersTakingTurnsKeepTheirRecordsApart)
{
    auto& manager = RealmManager::shared();
    const auto before = *manager.addProject("a: made before anyone signed in");
    QMTask draft;
    draft.name = "a: task made before";
    draft.project_id = before.oldId;
    // The interval hangs on the task and the task on the project, so the first sign-in has to take
    // the whole chain along.
    ASSERT_TRUE(manager.addInterval(*manager.addTask(draft), 25, 0));
    // A settings record from before any sign-in is one more candidate for a duplicate; the counts
    // of 1 below include it.
    manager.createDefaultSettingsIfNeeded();

    struct Person
    {
        std::string sub, email;
        QString prefix;
    };
    const Person people[] = {{"ua", "a@example.com", "a: "}, {"ub", "b@example.com", "b: "}};
    // Also true for an empty list, so it accepts a partition that has no records yet.
    const auto allMine = [](const QStringList& names, const QString& prefix) {
        return std::all_of(names.begin(), names.end(), [&](const QString& n) { return n.startsWith(prefix); });
    };
    // Three rounds of two users give six sign-ins. From the second one on, each follows the other
    // user's sign-out, with that user's records still in the local file.
    for (int round = 1; round <= 3; ++round) {
        for (const Person& person : people) {
            ASSERT_NO_FATAL_FAILURE(signInAndWait(person.sub, person.email));
            EXPECT_TRUE(allMine(projectNames(*manager.realm), person.prefix))
                << projectNames(*manager.realm).join(", ").toStdString();
            EXPECT_TRUE(allMine(namesOf<QMTask>(*manager.realm), person.prefix))
                << namesOf<QMTask>(*manager.realm).join(", ").toStdString();
            EXPECT_EQ(manager.realm->objects<QMSettings>().size(), 1);
            const QString mine = person.prefix + "round " + QString::number(round);
            const auto project = *manager.addProject(mine);
            ASSERT_NO_FATAL_FAILURE(signOutAndWait());
            // Added to the local file under a project that was just synced. It can reach the
            // partition at this person's next sign-in, one round later.
            draft.name = mine + ", made signed out";
            draft.project_id = project.oldId;
            ASSERT_TRUE(manager.addTask(draft));
        }
    }

    // Each last round's signed-out task waits in the local file for its user.
    const QStringList waiting = namesOf<QMTask>(*local);
    // Tested with contains, because the local file also holds the copies that the sign-outs
    // brought back.
    EXPECT_TRUE(waiting.contains("a: round 3, made signed out"));
    EXPECT_TRUE(waiting.contains("b: round 3, made signed out"));
    // The tasks of round 3 are not listed, as no sign-in follows them. The draft from before any
    // sign-in went to A, who signed in first, and sorts last because "task" comes after "round".
    const std::map<std::string, QStringList> tasks{
        {"ua", {"a: round 1, made signed out", "a: round 2, made signed out", "a: task made before"}},
        {"ub", {"b: round 1, made signed out", "b: round 2, made signed out"}}};
    for (const Person& person : people) {
        const auto there = atService(person.sub, person.email);
        ASSERT_TRUE(there);
        EXPECT_TRUE(allMine(projectNames(*there), person.prefix)) << projectNames(*there).join(", ").toStdString();
        EXPECT_EQ(namesOf<QMTask>(*there), tasks.at(person.sub));
        EXPECT_EQ(there->objects<QMInterval>().size(), person.sub == "ua" ? 1 : 0);
        EXPECT_EQ(there->objects<QMSettings>().size(), 1);
    }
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
    // A path of its own gives this login a separate store, so it syncs with the service as a
    // second computer would.
    const auto [second, error] = open(*other.user, "a@example.com", computerB.path());
    ASSERT_TRUE(second);
    second->write([&] {
        auto keep = *second->objects<QMProject>().filter("name == %@", {"Keep"}).first();
        keep.name = "Edited elsewhere";
        second->update(keep);
        auto gone = *second->objects<QMProject>().filter("name == %@", {"Gone"}).first();
        second->remove(gone);
    });
    // Both changes must be at the service before computer 1 signs in; otherwise its old copies
    // would meet an unchanged partition and there would be no conflict to test.
    ASSERT_TRUE(waitUntil([&] { return uploaded(second); }, 10000));

    // Computer 1, still holding the old copies, signs the same user in again.
    signInAs("ua", "a@example.com");
    session.startSession();
    // The setup's sign-in was the first cloud opening, so this one is the second.
    ASSERT_TRUE(waitForCloud(2));
    EXPECT_EQ(projectNames(*manager.realm), QStringList{"Edited elsewhere"});
    // Both old copies have left the local file, the one of the deleted project included, although
    // that project did not return to the partition.
    EXPECT_EQ(projectNames(*local), QStringList{});
}

// Computer 1 edits a task signed out; computer 2, signed in, edits it too,
// partly later; computer 1 signs in. Each field ends with its latest edit: a
// field edited on one computer only keeps that edit, and a field computer 1
// left alone keeps computer 2's value.
TEST_F(SessionManagerTest, ASignInSendsOnlyTheFieldsEditedSignedOutAtTheirTimes)
{
    auto& manager = RealmManager::shared();
    ASSERT_NO_FATAL_FAILURE(signInAndWait("ua", "a@example.com"));
    const auto project = manager.addProject("Home");
    QMTask draft;
    draft.name = "Paint";
    draft.task_note = "Blue";
    draft.color = "#000000";
    draft.estimate_interval = 2;
    draft.project_id = project->oldId;
    const QMTask added = *manager.addTask(draft);
    ASSERT_NO_FATAL_FAILURE(signOutAndWait());

    // Keeps edits on the two computers apart in time, so that no conflict below hangs on two equal
    // times.
    const auto pause = [] { QThread::msleep(20); };
    // Reads the task again for each edit, so the second edit starts from the values the first one
    // saved.
    const auto editHere = [&](const RealmManager::TaskEdit& edit) {
        auto mine = *local->objects<QMTask>().filter("_id == %@", {*added._id}).first();
        ASSERT_TRUE(manager.editTask(mine, edit));
    };
    const auto other = atService("ua", "a@example.com");
    ASSERT_TRUE(other);
    const auto editThere = [&](const std::function<void(QMTask&)>& change) {
        auto theirs = *other->objects<QMTask>().filter("_id == %@", {*added._id}).first();
        other->write([&] {
            change(theirs);
            other->update(theirs);
        });
    };
    editHere({.note = QString("Computer 1's note")});
    pause();
    // Three writes, one per field, so each change of computer 2 is a commit of its own and must be
    // merged by itself.
    editThere([](QMTask& t) { t.name = "Computer 2's name"; });
    editThere([](QMTask& t) { t.estimate_interval = 7; });
    editThere([](QMTask& t) { t.task_note = "Computer 2's note"; });
    ASSERT_TRUE(waitUntil([&] { return uploaded(other); }, 10000));
    pause();
    // Made after computer 2's changes were uploaded: the later time has to decide here, not the
    // order in which edits reach the service.
    editHere({.color = QString("#D2F29D"), .estimate = 9});

    ASSERT_NO_FATAL_FAILURE(signInAndWait("ua", "a@example.com"));
    ASSERT_TRUE(waitUntil([&] { return uploaded(manager.realm); }, 10000));
    // When the task is not there, the estimate reads -1, which cannot equal the expected 9.
    // Polling then goes on instead of reading an empty optional.
    const auto fields = [&](store::Store& s) {
        const auto t = s.objects<QMTask>().filter("_id == %@", {*added._id}).first();
        const auto text = [](const std::optional<QString>& v) { return v.value_or("").toStdString(); };
        return t ? std::tuple(text(t->name), text(t->task_note), text(t->color), t->estimate_interval)
                 : std::tuple(std::string(), std::string(), std::string(), std::int64_t(-1));
    };
    // The name was edited on computer 2 alone, so that edit stays. The note was changed here first
    // and there later, so computer 2's wins. The estimate became 7 there and later 9 here, so it
    // ends at 9; the color was edited here alone.
    const auto expected = std::tuple(std::string("Computer 2's name"), std::string("Computer 2's note"),
                                     std::string("#D2F29D"), std::int64_t(9));
    const auto there = atService("ua", "a@example.com");
    ASSERT_TRUE(there);
    EXPECT_EQ(fields(*there), expected);
    // The service has the merged values once the upload is done, but the two open stores receive
    // them by sync at their own pace, so they are polled.
    EXPECT_TRUE(waitUntil([&] { return fields(*manager.realm) == expected && fields(*other) == expected; }, 20000));
    EXPECT_EQ(fields(*manager.realm), expected);
}

// A sign-out while the first download still runs: the open that completes
// afterwards belongs to nobody and changes nothing.
TEST_F(SessionManagerTest, AnOpenThatEndsAfterTheSignOutIsClosedAndIgnored)
{
    auto& manager = RealmManager::shared();
    auto& session = SessionManager::shared();
    manager.addProject("Local");
    auto http = devcloudtest::client(*cloud);
    // Delays the sync endpoint by 1500 ms, so the sign-out about 300 ms after the start comes
    // while the first download is still running.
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
    // This line tells that the late open has ended. Without waiting for it, the checks below would
    // also pass while the open was still pending.
    ASSERT_TRUE(waitUntil([&] { return out.containsPrefix("Closed a synced store that opened after"); }, 10000))
        << out.lines().join('\n').toStdString();
    waitUntil([] { return false; }, 200);
    EXPECT_EQ(cloudPostCount, 0);
    EXPECT_EQ(manager.realm, local);
    EXPECT_EQ(projectNames(*local), QStringList{"Local"}) << "nothing moved";
    EXPECT_FALSE(out.contains("Successfully logged in and opened realm"));
}

// Computer 2 deleted the account's records while computer 1 still held the
// signed-out copies, its settings changed signed out or not: computer 1's next
// sign-in leaves one settings record, at the service too, and a switch saves.
TEST_F(SessionManagerTest, AfterTheAccountWasDeletedElsewhereASignInLeavesOneSettingsRecordThatSaves)
{
    // No local variable may be called session in this test, as in the ones above: it would hide
    // the session(store) function called further down.
    auto& manager = RealmManager::shared();
    for (const bool changedSignedOut : {false, true}) {
        SCOPED_TRACE(changedSignedOut ? "settings changed signed out" : "settings unchanged");
        // Each case has an account of its own, so the second does not start from the deletions of
        // the first.
        const std::string sub = changedSignedOut ? "uc" : "uu";
        const std::string email = sub + "@example.com";
        ASSERT_NO_FATAL_FAILURE(workSignedInThenSignOut(sub, email, {"Kept nowhere"}));
        if (changedSignedOut)
            ASSERT_TRUE(manager.setBoolSetting("hide_task_completed", true));

        const auto other = atService(sub, email);
        ASSERT_TRUE(other);
        ASSERT_EQ(other->objects<QMSettings>().size(), 1);
        // The store is passed in, so the deletion acts on computer 2's store and not on the one
        // RealmManager has open, and it runs inside a write on that same store.
        other->write([&] { RealmManager::deleteAllUserData(*other); });
        ASSERT_TRUE(waitUntil([&] { return uploaded(other); }, 10000));

        ASSERT_NO_FATAL_FAILURE(signInAndWait(sub, email));
        // The switch is set right after the sign-in, before anything waits for an upload, so the
        // settings record must be usable by then.
        EXPECT_TRUE(manager.setBoolSetting("isTickSound", true));
        ASSERT_TRUE(waitUntil([&] { return uploaded(manager.realm); }, 10000));
        const auto there = atService(sub, email);
        ASSERT_TRUE(there);
        ASSERT_EQ(there->objects<QMSettings>().size(), 1) << "the service keeps it";
        EXPECT_EQ(there->objects<QMSettings>().first()->isTickSound, true);
        // The deletions the service sends back take nothing more away here.
        ASSERT_TRUE(waitUntil([&] { return session(manager.realm)->downloadedVersion() >= session(there)->downloadedVersion(); }, 10000));
        // Compared after this store has downloaded at least as far as the fresh one, so a deletion
        // that arrives late would already show in the count.
        EXPECT_EQ(manager.realm->objects<QMSettings>().size(), 1);
        EXPECT_EQ(manager.boolSetting("isTickSound"), true);
        ASSERT_NO_FATAL_FAILURE(signOutAndWait());
    }
}

// Computer 2 downloaded the empty partition before computer 1's first sign-in
// put its settings there, and made its own: both computers and the service end
// with the one of the lowest _id, holding the values saved last.
TEST_F(SessionManagerTest, TwoFirstSignInsAtOnceEndWithOneSettingsRecordEverywhere)
{
    auto& manager = RealmManager::shared();
    // The first id sorts below practically any generated one and the second above, so computer 2's
    // record is kept in one case and dropped in the other. The first character also makes the
    // accounts distinct: "u0" and "uf".
    for (const char* theirId : {"000000000000000000000001", "ffffffffffffffffffffffff"}) {
        SCOPED_TRACE(theirId);
        const std::string sub = std::string("u") + theirId[0];
        const std::string email = sub + "@example.com";
        // Opened before computer 1 signs in, so computer 2 has seen an empty partition and has a
        // reason to make settings of its own.
        const auto other = atService(sub, email);
        ASSERT_TRUE(other);
        ASSERT_TRUE(other->objects<QMSettings>().isEmpty());

        ASSERT_NO_FATAL_FAILURE(signInAndWait(sub, email));
        ASSERT_EQ(manager.realm->objects<QMSettings>().size(), 1);
        const store::ObjectId mine = *manager.realm->objects<QMSettings>().first()->_id;
        QMSettings theirs = RealmManager::defaultSettings();
        theirs._id = store::ObjectId::fromString(theirId);
        theirs.isTickSound = true;
        // One second ahead makes these the values saved last. The tick sound must therefore end up
        // on even when this record loses by its _id and computer 1's is kept.
        theirs.update_datetime = QDateTime::currentDateTimeUtc().addSecs(1);
        other->write([&] { other->add(theirs); });
        // Ids are compared as hex text of equal length, which orders them like the ids themselves.
        // For "0000...01" the lowest is computer 2's id, for "ffff..." it is computer 1's.
        const store::ObjectId lowest = QString(theirId) < mine.toString() ? *theirs._id : mine;

        // Count, id and value must hold together: a store that kept the wrong record, or the right
        // one with the older value, is not settled.
        const auto settled = [&](store::Store& s) {
            const auto all = s.objects<QMSettings>();
            return all.size() == 1 && all.first()->_id == lowest && all.first()->isTickSound == true;
        };
        ASSERT_TRUE(waitUntil([&] { return settled(*manager.realm); }, 20000)) << "computer 1 keeps one on its own";
        // Computer 2 keeps one by the same rule, if it still holds two.
        const auto oneEverywhere = [&] {
            // No manager watches computer 2's store, so the test does the merge for it. It belongs
            // in the polled condition because computer 1's record may arrive at any poll, and with
            // a single record nothing is written.
            if (other->objects<QMSettings>().size() > 1)
                other->write([&] { SettingsRecordMerge::keepOne(*other); });
            return settled(*manager.realm) && settled(*other) && uploaded(manager.realm) && uploaded(other);
        };
        ASSERT_TRUE(waitUntil(oneEverywhere, 20000));
        const auto there = atService(sub, email);
        ASSERT_TRUE(there);
        ASSERT_EQ(there->objects<QMSettings>().size(), 1);
        EXPECT_EQ(there->objects<QMSettings>().first()->_id, lowest);
        EXPECT_EQ(there->objects<QMSettings>().first()->isTickSound, true);
        ASSERT_NO_FATAL_FAILURE(signOutAndWait());
    }
}

// B signed out; A signed in while the sync service refused logins, so A's
// synced store never opened, and signed out: what is made afterwards is A's.
TEST_F(SessionManagerTest, WhatIsMadeAfterASignOutWhoseCloudLoginFailedIsThatUsers)
{
    auto& manager = RealmManager::shared();
    auto& session = SessionManager::shared();
    // Leaves B as the last user whose records came back to the local file, so what is added later
    // could be mistaken for B's.
    ASSERT_NO_FATAL_FAILURE(workSignedInThenSignOut("ub", "b@example.com", {"B's"}));
    auto http = devcloudtest::client(*cloud);
    // The login itself is refused with 503. A is then signed in as a user, but no synced store
    // opens.
    ASSERT_EQ(devcloudtest::postJson(http, "/__control/fail", {{"endpoint", "/api/client"}, {"status", 503}, {"times", 0}})
                  ->status,
              200);
    Capture out;
    signInAs("ua", "a@example.com");
    session.startSession();
    ASSERT_TRUE(waitUntil([&] { return out.containsPrefix("Failed to log in or open realm: "); }, 10000));
    // The failed login leaves the local store open, so this record is written there although A is
    // signed in.
    manager.addProject("A's, made signed in");
    const int reopened = localPostCount;
    ASSERT_EQ(session.signOut(), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return localPostCount == reopened + 1; }, 5000));
    manager.addProject("A's, made signed out");
    // The failure must be lifted before the next sign-in, or no later login would succeed.
    ASSERT_EQ(devcloudtest::postJson(http, "/__control/reset", nlohmann::json::object())->status, 200);

    // B goes first on purpose: if the two new projects counted as B's, this sign-in would carry
    // them into B's partition.
    ASSERT_NO_FATAL_FAILURE(signInAndWait("ub", "b@example.com"));
    EXPECT_EQ(projectNames(*manager.realm), QStringList{"B's"});
    ASSERT_NO_FATAL_FAILURE(signOutAndWait());
    ASSERT_NO_FATAL_FAILURE(signInAndWait("ua", "a@example.com"));
    EXPECT_EQ(projectNames(*manager.realm), (QStringList{"A's, made signed in", "A's, made signed out"}));
    ASSERT_NO_FATAL_FAILURE(signOutAndWait());
    const auto bThere = atService("ub", "b@example.com");
    ASSERT_TRUE(bThere);
    EXPECT_EQ(projectNames(*bThere), QStringList{"B's"});
}

// B's task, moved signed out into A's project, follows its project into A's
// partition and leaves B's, whoever signs in first.
TEST_F(SessionManagerTest, ATaskMovedSignedOutIntoAnotherUsersProjectFollowsItsProject)
{
    auto& manager = RealmManager::shared();
    for (const bool projectOwnerFirst : {true, false}) {
        SCOPED_TRACE(projectOwnerFirst ? "A signs in first" : "B signs in first");
        const std::string a = projectOwnerFirst ? "ua1" : "ua2", b = projectOwnerFirst ? "ub1" : "ub2";
        // A fresh value per case, filled in by setUpTwoUsers with the names, addresses and records
        // that the lines below look up.
        TwoUsers u;
        ASSERT_NO_FATAL_FAILURE(setUpTwoUsers(a, b, u));

        const auto target = *local->objects<QMProject>().filter("name == %@", {u.aProject}).first();
        auto task = *local->objects<QMTask>().filter("name == %@", {u.bTask}).first();
        // Changes the project and keeps the name, so the task can still be found by u.bTask. From
        // here on its project belongs to A, while B's partition still holds the task from before.
        ASSERT_TRUE(manager.updateTask(task, u.bTask, "clear", *target.oldId, "", std::nullopt, std::nullopt, 0));

        // Each user signs in once, in either order. With A first, the task arrives in A's
        // partition while B's still has it; with B first, B's sign-in comes before A's can take
        // it. Both orders must end the same.
        for (const auto& [sub, email] : projectOwnerFirst ? std::vector<std::pair<std::string, std::string>>{{a, u.aMail}, {b, u.bMail}}
                                                          : std::vector<std::pair<std::string, std::string>>{{b, u.bMail}, {a, u.aMail}}) {
            ASSERT_NO_FATAL_FAILURE(signInAndWait(sub, email));
            ASSERT_NO_FATAL_FAILURE(signOutAndWait());
        }
        // Read after both users have been signed in, since each partition is brought up to date at
        // its own user's sign-in.
        const auto aThere = atService(a, u.aMail);
        const auto bThere = atService(b, u.bMail);
        ASSERT_TRUE(aThere && bThere);
        ASSERT_EQ(namesOf<QMTask>(*aThere), QStringList{u.bTask});
        EXPECT_EQ(aThere->objects<QMTask>().first()->project_id, target.oldId);
        EXPECT_EQ(aThere->objects<QMInterval>().size(), 1) << "its interval follows it";
        EXPECT_TRUE(bThere->objects<QMTask>().isEmpty());
        // The interval has to leave together with its task; one left behind would refer to a task
        // that B's partition no longer has.
        EXPECT_TRUE(bThere->objects<QMInterval>().isEmpty());
        EXPECT_EQ(projectNames(*bThere), QStringList{u.bProjectName});
    }
}
