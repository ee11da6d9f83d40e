// The program ending inside a sign-in's or a sign-out's copy, and the next
// start finishing it: nothing lost, nothing duplicated, no other computer's
// edit undone, every record with its owner. Also the settings record of the
// store in use, which stays one whatever another computer deletes.
#include "SessionFixture.h"
#include "platform/Console.h"
#include "services/SessionManager.h"

using platform::Console::Capture;

namespace {

class InterruptedSessionTest : public SessionFixture
{
protected:
    template <class T>
    static QStringList namesOf(store::Store& s)
    {
        QStringList names;
        s.objects<T>().forEach([&](const T& r) { names << r.name.value_or(""); });
        names.sort();
        return names;
    }

    template <class T>
    static std::optional<T> named(store::Store& s, const QString& name)
    {
        return s.objects<T>().filter("name == %@", {name}).first();
    }
};

// Made signed out, partly edited signed out, then a sign-in that the program
// ends in at each step. Computer 2 edits what reached the partition meanwhile,
// and the person edits what is still shown here after the restart: after the
// next start every edit holds, once.
TEST_F(InterruptedSessionTest, ASignInTheProgramEndedInIsFinishedWithoutSendingTheRecordsAgain)
{
    auto& manager = RealmManager::shared();
    for (const SessionStep step :
         {SessionStep::SignInNoted, SessionStep::SignInCopiedToPartition, SessionStep::SignInFinishedLocally}) {
        SCOPED_TRACE(SessionSteps::name(step).toStdString());
        // One user throughout: each round's records replace the last round's,
        // which were deleted here signed out.
        const std::string sub = "ua", email = "a@example.com";
        const auto project = *manager.addProject("Made here");
        QMTask draft;
        draft.name = "Task made here";
        draft.task_note = "First note";
        draft.project_id = project.oldId;
        const QMTask task = *manager.addTask(draft);

        endProgramAt(step);
        signInAs(sub, email);
        SessionManager::shared().startSession();
        ASSERT_TRUE(waitUntil([&] { return endedAt.has_value(); }, 20000));
        ASSERT_TRUE(waitUntil([&] { return uploaded(manager.realm); }, 10000));

        // Computer 2 renames what the partition got before the program ended.
        const bool reachedPartition = step != SessionStep::SignInNoted;
        const auto other = atService(sub, email);
        ASSERT_TRUE(other);
        ASSERT_EQ(other->objects<QMTask>().size(), reachedPartition ? 1 : 0);
        if (reachedPartition) {
            other->write([&] {
                auto theirs = *named<QMTask>(*other, "Task made here");
                theirs.name = "Renamed on computer 2";
                other->update(theirs);
            });
            ASSERT_TRUE(waitUntil([&] { return uploaded(other); }, 10000));
        }

        const int posts = cloudPostCount;
        restartProgram();

        // Still shown here until the synced store opens: the person goes on editing.
        const bool stillHere = step != SessionStep::SignInFinishedLocally;
        if (stillHere) {
            ASSERT_EQ(manager.realm, local);
            auto mine = named<QMTask>(*local, "Task made here").value();
            ASSERT_TRUE(manager.editTask(mine, {.note = QString("Note after the restart")}));
        }
        ASSERT_TRUE(waitForCloud(posts + 1));
        ASSERT_TRUE(waitUntil([&] { return uploaded(manager.realm); }, 10000));
        EXPECT_TRUE(local->objects<QMProject>().isEmpty());
        EXPECT_TRUE(local->objects<QMTask>().isEmpty());

        const QString name = reachedPartition ? "Renamed on computer 2" : "Task made here";
        const QString note = stillHere ? "Note after the restart" : "First note";
        const auto expected = [&](store::Store& s) {
            const auto t = s.objects<QMTask>().filter("_id == %@", {*task._id}).first();
            return s.objects<QMTask>().size() == 1 && t && t->name == name && t->task_note == note
                && namesOf<QMProject>(s) == QStringList{"Made here"} && s.objects<QMCard>().size() == 4
                && s.objects<QMSettings>().size() == 1;
        };
        EXPECT_TRUE(waitUntil([&] { return expected(*manager.realm); }, 20000));
        const auto there = atService(sub, email);
        ASSERT_TRUE(there);
        EXPECT_TRUE(expected(*there)) << namesOf<QMTask>(*there).join(", ").toStdString();
        ASSERT_NO_FATAL_FAILURE(signOutAndWait());
        // The next round starts on a computer where nobody signed in.
        local->write([&] {
            RealmManager::deleteAllUserData(*local);
            local->removeAll<QMCard>();
        });
    }
}

// B's task moved into A's project signed out enters A's partition under a new
// key; the program ends right after that write, and the task is edited before
// the synced store opens again: A's partition ends with the task once, edited.
TEST_F(InterruptedSessionTest, ARecordThatChangedUserKeepsItsNewKeyAfterTheRestart)
{
    auto& manager = RealmManager::shared();
    TwoUsers u;
    ASSERT_NO_FATAL_FAILURE(setUpTwoUsers("ua", "ub", u));
    const auto aProject = *named<QMProject>(*local, u.aProject);
    auto moved = *named<QMTask>(*local, u.bTask);
    ASSERT_TRUE(manager.updateTask(moved, u.bTask, "clear", *aProject.oldId, "", std::nullopt, std::nullopt, 0));

    endProgramAt(SessionStep::SignInCopiedToPartition);
    signInAs("ua", u.aMail);
    SessionManager::shared().startSession();
    ASSERT_TRUE(waitUntil([&] { return endedAt.has_value(); }, 20000));
    ASSERT_TRUE(waitUntil([&] { return uploaded(manager.realm); }, 10000));
    const int posts = cloudPostCount;
    restartProgram();
    ASSERT_EQ(manager.realm, local);
    auto mine = named<QMTask>(*local, u.bTask).value();
    ASSERT_TRUE(manager.editTask(mine, {.note = QString("Note after the restart")}));
    ASSERT_TRUE(waitForCloud(posts + 1));
    ASSERT_TRUE(waitUntil([&] { return uploaded(manager.realm); }, 10000));

    const auto expected = [&](store::Store& s) {
        const auto tasks = s.objects<QMTask>().filter("name == %@", {u.bTask});
        const auto task = tasks.first();
        return tasks.size() == 1 && task->task_note == QString("Note after the restart")
            && task->project_id == aProject.oldId && *task->_id != *u.task._id;
    };
    EXPECT_TRUE(waitUntil([&] { return expected(*manager.realm); }, 20000));
    const auto there = atService("ua", u.aMail);
    ASSERT_TRUE(there);
    EXPECT_TRUE(expected(*there)) << there->objects<QMTask>().size() << " tasks";
}

// The second half of a sign-in's copy fails: the partition has the records, the
// local file keeps them until the sign-out finishes the copy, and nothing is
// sent twice or comes back twice.
TEST_F(InterruptedSessionTest, AFailedLocalHalfOfTheCopyIsFinishedBeforeTheSignOut)
{
    auto& manager = RealmManager::shared();
    manager.addProject("Made here");
    local->executeRaw("CREATE TRIGGER refuse_deletes BEFORE DELETE ON QMProject BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    Capture out;
    ASSERT_NO_FATAL_FAILURE(signInAndWait("ua", "a@example.com"));
    const QStringList failed = out.lines().filter("Migration error: ");
    ASSERT_EQ(failed.size(), 1) << out.lines().join('\n').toStdString();
    EXPECT_TRUE(failed[0].contains("disk full"));
    EXPECT_TRUE(failed[0].endsWith("(the records are in the synced store; this computer finishes the copy later)"));
    EXPECT_EQ(namesOf<QMProject>(*manager.realm), QStringList{"Made here"});
    EXPECT_EQ(namesOf<QMProject>(*local), QStringList{"Made here"}) << "the local half was rolled back";
    local->executeRaw("DROP TRIGGER refuse_deletes");
    ASSERT_TRUE(waitUntil([&] { return uploaded(manager.realm); }, 10000));

    const auto other = atService("ua", "a@example.com");
    ASSERT_TRUE(other);
    other->write([&] {
        auto theirs = *named<QMProject>(*other, "Made here");
        theirs.name = "Renamed on computer 2";
        other->update(theirs);
    });
    ASSERT_TRUE(waitUntil([&] { return uploaded(other); }, 10000));
    ASSERT_TRUE(waitUntil([&] { return namesOf<QMProject>(*manager.realm) == QStringList{"Renamed on computer 2"}; }, 20000));

    ASSERT_NO_FATAL_FAILURE(signOutAndWait());
    EXPECT_EQ(namesOf<QMProject>(*local), QStringList{"Renamed on computer 2"});
    ASSERT_NO_FATAL_FAILURE(signInAndWait("ua", "a@example.com"));
    ASSERT_TRUE(waitUntil([&] { return uploaded(manager.realm); }, 10000));
    const auto there = atService("ua", "a@example.com");
    ASSERT_TRUE(there);
    EXPECT_EQ(namesOf<QMProject>(*there), QStringList{"Renamed on computer 2"});
    EXPECT_EQ(there->objects<QMCard>().size(), 4);
    EXPECT_TRUE(local->objects<QMProject>().isEmpty());
}

// A sign-out that the program ends in, before or after the hosted service
// forgot the user: after the next start the user is signed out, their records
// are here, and what is made next is theirs, not the next user's.
TEST_F(InterruptedSessionTest, ASignOutTheProgramEndedInIsFinishedAtTheNextStart)
{
    auto& manager = RealmManager::shared();
    for (const SessionStep step : {SessionStep::SignOutCopiedBack, SessionStep::SignedOutAtService}) {
        SCOPED_TRACE(SessionSteps::name(step).toStdString());
        const std::string a = "a" + SessionSteps::name(step).toStdString(), b = "b" + a;
        const std::string aMail = a + "@example.com", bMail = b + "@example.com";
        ASSERT_NO_FATAL_FAILURE(signInAndWait(a, aMail));
        manager.addProject("A's");
        ASSERT_TRUE(waitUntil([&] { return uploaded(manager.realm); }, 10000));

        endProgramAt(step);
        EXPECT_EQ(SessionManager::shared().signOut(), std::nullopt);
        ASSERT_EQ(endedAt, step);
        EXPECT_EQ(auth->user.has_value(), step == SessionStep::SignOutCopiedBack) << "as far as it got";
        restartProgram();
        EXPECT_FALSE(auth->user) << "signed out";
        EXPECT_EQ(manager.realm, local);
        EXPECT_EQ(namesOf<QMProject>(*local), QStringList{"A's"});
        manager.addProject("A's, made signed out");

        ASSERT_NO_FATAL_FAILURE(signInAndWait(b, bMail));
        EXPECT_TRUE(namesOf<QMProject>(*manager.realm).isEmpty());
        ASSERT_NO_FATAL_FAILURE(signOutAndWait());
        ASSERT_NO_FATAL_FAILURE(signInAndWait(a, aMail));
        EXPECT_EQ(namesOf<QMProject>(*manager.realm), (QStringList{"A's", "A's, made signed out"}));
        ASSERT_NO_FATAL_FAILURE(signOutAndWait());
        const auto bThere = atService(b, bMail);
        ASSERT_TRUE(bThere);
        EXPECT_TRUE(namesOf<QMProject>(*bThere).isEmpty());
        local->write([&] {
            RealmManager::deleteAllUserData(*local);
            local->removeAll<QMCard>();
        });
    }
}

// Computer 2 deletes the account's records while this computer is signed in:
// the store in use gets a settings record again at once, and a switch saves.
TEST_F(InterruptedSessionTest, SettingsDeletedOnAnotherComputerComeBackAsOneThatSaves)
{
    auto& manager = RealmManager::shared();
    ASSERT_NO_FATAL_FAILURE(signInAndWait("ua", "a@example.com"));
    manager.addProject("Gone soon");
    ASSERT_TRUE(manager.setBoolSetting("hide_task_completed", true));
    ASSERT_TRUE(waitUntil([&] { return uploaded(manager.realm); }, 10000));
    const auto other = atService("ua", "a@example.com");
    ASSERT_TRUE(other);
    ASSERT_EQ(other->objects<QMSettings>().size(), 1);
    other->write([&] { RealmManager::deleteAllUserData(*other); });
    ASSERT_TRUE(waitUntil([&] { return uploaded(other); }, 10000));

    Capture out;
    ASSERT_TRUE(waitUntil([&] { return manager.realm->objects<QMProject>().isEmpty(); }, 20000));
    ASSERT_TRUE(waitUntil([&] { return manager.realm->objects<QMSettings>().size() == 1; }, 5000));
    EXPECT_EQ(manager.boolSetting("hide_task_completed"), std::nullopt) << "a default record";
    EXPECT_TRUE(manager.setBoolSetting("isTickSound", true));
    EXPECT_FALSE(out.contains("Failed to initialize Realm or fetch settings"));
    ASSERT_TRUE(waitUntil([&] { return uploaded(manager.realm); }, 10000));
    ASSERT_TRUE(waitUntil(
        [&] { return other->objects<QMSettings>().size() == 1 && other->objects<QMSettings>().first()->isTickSound == true; },
        20000));
    EXPECT_EQ(manager.realm->objects<QMSettings>().size(), 1);
}

} // namespace
