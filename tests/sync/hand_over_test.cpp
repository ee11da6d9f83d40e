// A task moved signed out into another user's project is handed over: it
// enters the new owner's partition under a new key and leaves the old one. What
// the old partition did to it meanwhile on another computer follows it (edits,
// a deletion), whoever signs in first and wherever the program ends; the
// intervals the old owner logged elsewhere stay theirs. Its reminder follows
// its key. A task added signed out to a project deleted elsewhere goes with it.
#include "SessionFixture.h"
#include "services/RealmManagerHandOvers.h"
#include "support/FakeNotifications.h"
#include "support/QtPrinters.h"
#include "ui/tasks/TaskReminders.h"

namespace {

class HandOverTest : public SessionFixture
{
protected:
    // Two users of this computer (SessionFixture::setUpTwoUsers): A with a
    // project, B with a project and a task that has one interval logged here.
    struct Users : TwoUsers
    {
        std::string aSub, bSub;
    };
    void setUp(const std::string& tag, Users& u)
    {
        u.aSub = "a-" + tag;
        u.bSub = "b-" + tag;
        ASSERT_NO_FATAL_FAILURE(setUpTwoUsers(u.aSub, u.bSub, u));
    }

    static std::optional<QMTask> taskNamed(store::Store& s, const QString& name)
    {
        return s.objects<QMTask>().filter("name == %@", {name}).first();
    }

    static QList<QMTask> tasksWithId(store::Store& s, const QString& oldId)
    {
        return s.objects<QMTask>().filter("oldId == %@", {oldId}).toList();
    }

    static int intervalsOf(store::Store& s, const QString& taskId)
    {
        return int(s.objects<QMInterval>().filter("task_id == %@", {taskId}).size());
    }

    // Signed out: B's task gets a note here, then moves into A's project.
    void editAndMoveSignedOut(const Users& u)
    {
        auto& manager = RealmManager::shared();
        const auto target = *local->objects<QMProject>().filter("name == %@", {u.aProject}).first();
        auto task = *taskNamed(*local, u.bTask);
        ASSERT_TRUE(manager.editTask(task, {.note = QString("Note written here")}));
        ASSERT_TRUE(manager.editTask(task, {.projectId = *target.oldId}));
    }

    // On B's other computer, signed in: the task renamed, its note changed and
    // one interval logged, or the task deleted and one interval logged.
    void changeOnBsOtherComputer(const Users& u, bool deleteIt)
    {
        const auto there = atService(u.bSub, u.bMail);
        ASSERT_TRUE(there);
        auto theirs = tasksWithId(*there, *u.task.oldId);
        ASSERT_EQ(theirs.size(), 1);
        there->write([&] {
            if (deleteIt) {
                there->remove(theirs.first());
            } else {
                theirs.first().name = "Renamed on B's other computer";
                theirs.first().task_note = "Note from B's other computer";
                there->update(theirs.first());
            }
            QMInterval logged;
            logged._id = store::ObjectId::generate();
            logged.oldId = "logged-elsewhere";
            logged.task_id = u.task.oldId;
            logged.partition_key = QString::fromStdString(u.bMail);
            there->add(logged);
        });
        ASSERT_TRUE(waitUntil([&] { return uploaded(there); }, 10000));
    }

    // A sign-in that the program ends in at `step` (if given), finished by the next start.
    void signInEndingAt(const std::string& sub, const std::string& email, std::optional<SessionStep> step)
    {
        if (!step || !isSignIn(*step))
            return signInAndWait(sub, email);
        endProgramAt(*step);
        signInAs(sub, email);
        SessionManager::shared().startSession();
        ASSERT_TRUE(waitUntil([&] { return endedAt.has_value(); }, 20000));
        const int posts = cloudPostCount;
        restartProgram();
        ASSERT_TRUE(waitForCloud(posts + 1));
    }

    // A sign-out that the program ends in at `step` (if given), finished by the next start.
    void signOutEndingAt(std::optional<SessionStep> step)
    {
        if (!step || isSignIn(*step))
            return signOutAndWait();
        auto& manager = RealmManager::shared();
        ASSERT_TRUE(waitUntil([&] { return uploaded(manager.realm); }, 10000));
        endProgramAt(*step);
        SessionManager::shared().signOut();
        ASSERT_EQ(endedAt, step);
        restartProgram();
        ASSERT_TRUE(waitUntil([&] { return manager.realm == local; }, 5000));
    }

    static bool isSignIn(SessionStep step)
    {
        return step == SessionStep::SignInNoted || step == SessionStep::SignInCopiedToPartition
            || step == SessionStep::SignInFinishedLocally;
    }

    // A's and B's partitions at the service, once everything here is sent:
    // A holds the task once, under a key of its own, in A's project, with the
    // interval logged here; B holds none of it but the interval logged elsewhere.
    void expectHandedOver(const Users& u, const std::optional<std::pair<QString, QString>>& nameAndNote)
    {
        auto& manager = RealmManager::shared();
        ASSERT_TRUE(waitUntil([&] { return uploaded(manager.realm); }, 10000));
        const auto aThere = atService(u.aSub, u.aMail);
        const auto bThere = atService(u.bSub, u.bMail);
        ASSERT_TRUE(aThere && bThere);
        const auto inA = tasksWithId(*aThere, *u.task.oldId);
        if (nameAndNote) {
            ASSERT_EQ(inA.size(), 1) << "once in A's partition";
            EXPECT_NE(inA.first()._id, u.task._id) << "under a new key";
            EXPECT_EQ(inA.first().name, nameAndNote->first);
            EXPECT_EQ(inA.first().task_note, nameAndNote->second);
            const auto aProject = aThere->objects<QMProject>().filter("name == %@", {u.aProject}).first();
            ASSERT_TRUE(aProject);
            EXPECT_EQ(inA.first().project_id, aProject->oldId);
        } else {
            EXPECT_TRUE(inA.isEmpty()) << "the deletion followed it";
        }
        EXPECT_EQ(intervalsOf(*aThere, *u.task.oldId), 1) << "the interval logged here followed it";
        EXPECT_TRUE(tasksWithId(*bThere, *u.task.oldId).isEmpty()) << "it left B's partition";
        const auto bIntervals = bThere->objects<QMInterval>().filter("task_id == %@", {*u.task.oldId}).toList();
        ASSERT_EQ(bIntervals.size(), 1) << "B's statistics keep what B logged elsewhere";
        EXPECT_EQ(bIntervals.first().oldId, "logged-elsewhere");
    }
};

// The old partition renames the task (and changes the note that was edited
// here before the move), or deletes it, after this computer last saw it.
// Whether the new owner signs in first (the hand-over, then the old owner's
// sign-in sees the change, then the new owner's carries it) or the old owner
// does (the change is seen while the task is still here): a rename follows,
// the note edited here keeps its value, a deletion deletes the handed-over task.
TEST_F(HandOverTest, WhatTheOldPartitionDidMeanwhileFollowsTheTask)
{
    for (const bool newOwnerFirst : {true, false}) {
        for (const bool deleted : {false, true}) {
            const std::string tag = std::string(newOwnerFirst ? "new-first" : "old-first") + (deleted ? "-del" : "-ren");
            SCOPED_TRACE(tag);
            Users u;
            ASSERT_NO_FATAL_FAILURE(setUp(tag, u));
            ASSERT_NO_FATAL_FAILURE(editAndMoveSignedOut(u));
            if (newOwnerFirst) {
                ASSERT_NO_FATAL_FAILURE(signInAndWait(u.aSub, u.aMail));
                ASSERT_NO_FATAL_FAILURE(signOutAndWait());
            }
            ASSERT_NO_FATAL_FAILURE(changeOnBsOtherComputer(u, deleted));
            // The second round: nothing comes back or doubles at the next turns.
            for (int round = 0; round < 2; ++round) {
                SCOPED_TRACE(round == 0 ? "first turns after the change" : "the next turns");
                ASSERT_NO_FATAL_FAILURE(signInAndWait(u.bSub, u.bMail));
                ASSERT_NO_FATAL_FAILURE(signOutAndWait());
                ASSERT_NO_FATAL_FAILURE(signInAndWait(u.aSub, u.aMail));
                ASSERT_NO_FATAL_FAILURE(expectHandedOver(
                    u, deleted ? std::nullopt
                               : std::optional(std::pair<QString, QString>{"Renamed on B's other computer",
                                                                           "Note written here"})));
                ASSERT_NO_FATAL_FAILURE(signOutAndWait());
            }
        }
    }
}

// The rename of the first test with the new owner signing in first, the
// program ending at each step of each sign-in and sign-out that carries the
// hand-over and what follows it: the next start finishes the step and the
// outcome is the same. (The old owner's sign-in is where the old partition
// deletes the old key: a restart must not take its own deletion for one made
// elsewhere.)
TEST_F(HandOverTest, TheProgramEndingAtAnyStepOfTheCarryChangesNothing)
{
    // The sessions in order: the hand-over, the old owner's turn, the new owner's.
    enum Turn { HandOverIn, HandOverOut, OldOwnerIn, OldOwnerOut, NewOwnerIn };
    for (const Turn turn : {HandOverIn, HandOverOut, OldOwnerIn, OldOwnerOut, NewOwnerIn}) {
        for (const SessionStep step : SessionSteps::all()) {
            const bool in = turn == HandOverIn || turn == OldOwnerIn || turn == NewOwnerIn;
            if (in != isSignIn(step))
                continue;
            const std::string tag = std::to_string(int(turn)) + "-" + SessionSteps::name(step).toStdString();
            SCOPED_TRACE(tag);
            const auto at = [&](Turn t) { return t == turn ? std::optional(step) : std::nullopt; };
            Users u;
            ASSERT_NO_FATAL_FAILURE(setUp(tag, u));
            ASSERT_NO_FATAL_FAILURE(editAndMoveSignedOut(u));
            ASSERT_NO_FATAL_FAILURE(signInEndingAt(u.aSub, u.aMail, at(HandOverIn)));
            ASSERT_NO_FATAL_FAILURE(signOutEndingAt(at(HandOverOut)));
            ASSERT_NO_FATAL_FAILURE(changeOnBsOtherComputer(u, false));
            ASSERT_NO_FATAL_FAILURE(signInEndingAt(u.bSub, u.bMail, at(OldOwnerIn)));
            ASSERT_NO_FATAL_FAILURE(signOutEndingAt(at(OldOwnerOut)));
            ASSERT_NO_FATAL_FAILURE(signInEndingAt(u.aSub, u.aMail, at(NewOwnerIn)));
            ASSERT_NO_FATAL_FAILURE(expectHandedOver(u, std::pair<QString, QString>{"Renamed on B's other computer",
                                                                                    "Note written here"}));
            ASSERT_NO_FATAL_FAILURE(signOutAndWait());
        }
    }
}

// Two computers hand B's task to two users: A here, C on B's other computer,
// which gives C its copy and deletes the old key in B's partition (a
// hand-over's deletion, not B's). In every order (this computer's old-key
// deletion before or after the other's; B signing in here after A or before
// A's hand-over) each new owner's partition holds it once, B's none, and
// nothing doubles or goes when the users take their turns here again.
TEST_F(HandOverTest, TwoComputersHandingOneTaskToTwoUsersLeaveOneCopyWithEach)
{
    enum Order { OldKeyDeletedHereFirst, HandedOverElsewhereFirst, OldOwnerSignsInHereFirst };
    for (const Order order : {OldKeyDeletedHereFirst, HandedOverElsewhereFirst, OldOwnerSignsInHereFirst}) {
        const std::string tag = "two-" + std::to_string(int(order));
        SCOPED_TRACE(tag);
        Users u;
        ASSERT_NO_FATAL_FAILURE(setUp(tag, u));
        ASSERT_NO_FATAL_FAILURE(editAndMoveSignedOut(u));
        const auto bBefore = atService(u.bSub, u.bMail);
        ASSERT_TRUE(bBefore);
        const auto theirs = tasksWithId(*bBefore, *u.task.oldId);
        ASSERT_EQ(theirs.size(), 1);
        // B's other computer, which copied the task before: it goes to C under a
        // key of C's partition, and B's partition deletes the old key.
        const std::string cSub = "c-" + tag, cMail = cSub + "@example.com";
        const auto handToC = [&] {
            const auto bThere = atService(u.bSub, u.bMail);
            const auto cThere = atService(cSub, cMail);
            ASSERT_TRUE(bThere && cThere);
            QMTask forC = store::unsavedCopy(theirs.first());
            forC._id = HandOvers::newKey(theirs.first()._id->toString(), QString::fromStdString(cMail));
            forC.partition_key = QString::fromStdString(cMail);
            cThere->write([&] { cThere->add(forC); });
            bThere->write([&] { bThere->removeHandedOver(QMTask::schema(), store::Value(*theirs.first()._id)); });
            ASSERT_TRUE(waitUntil([&] { return uploaded(bThere) && uploaded(cThere); }, 10000));
        };
        if (order != OldOwnerSignsInHereFirst) {
            ASSERT_NO_FATAL_FAILURE(signInAndWait(u.aSub, u.aMail));
            ASSERT_NO_FATAL_FAILURE(signOutAndWait());
        }
        if (order == OldKeyDeletedHereFirst) {
            ASSERT_NO_FATAL_FAILURE(signInAndWait(u.bSub, u.bMail));
            ASSERT_NO_FATAL_FAILURE(signOutAndWait());
        }
        ASSERT_NO_FATAL_FAILURE(handToC());
        for (int round = 0; round < 2; ++round) {
            ASSERT_NO_FATAL_FAILURE(signInAndWait(u.bSub, u.bMail));
            ASSERT_NO_FATAL_FAILURE(signOutAndWait());
            ASSERT_NO_FATAL_FAILURE(signInAndWait(u.aSub, u.aMail));
            ASSERT_NO_FATAL_FAILURE(signOutAndWait());
        }
        const auto aThere = atService(u.aSub, u.aMail);
        const auto bThere = atService(u.bSub, u.bMail);
        const auto cThere = atService(cSub, cMail);
        ASSERT_TRUE(aThere && bThere && cThere);
        EXPECT_EQ(tasksWithId(*aThere, *u.task.oldId).size(), 1) << "A's copy stays";
        EXPECT_EQ(tasksWithId(*cThere, *u.task.oldId).size(), 1) << "C's copy stays";
        EXPECT_TRUE(tasksWithId(*bThere, *u.task.oldId).isEmpty());
    }
}

// The same hand-over made on two computers (the second one holds the local
// file as it stood before the first sign-in, copies and move alike): A's
// partition ends with the task once, not twice and not none, whether the
// first computer's old-key deletion in B's partition comes before the second
// computer's hand-over or after it.
TEST_F(HandOverTest, TwoComputersHandingOneTaskToTheSameUserLeaveOneCopy)
{
    auto& manager = RealmManager::shared();
    for (const bool oldKeyDeletedFirst : {false, true}) {
        const std::string tag = oldKeyDeletedFirst ? "same-deleted-first" : "same";
        SCOPED_TRACE(tag);
        Users u;
        ASSERT_NO_FATAL_FAILURE(setUp(tag, u));
        ASSERT_NO_FATAL_FAILURE(editAndMoveSignedOut(u));
        const QFileInfo localFile(RealmManager::localConfiguration().path);
        QTemporaryDir otherComputer;
        // Swaps this computer's local file with the one kept in `otherComputer`
        // (none at first: it takes a copy), the stores closed meanwhile.
        const auto swapLocalFile = [&](bool takeCopy) {
            manager.realm.reset();
            local->close();
            for (const QString& name : localFile.dir().entryList({localFile.fileName() + "*"}, QDir::Files)) {
                const QString here = localFile.dir().filePath(name), kept = otherComputer.filePath(name);
                if (takeCopy) {
                    ASSERT_TRUE(QFile::copy(here, kept));
                } else {
                    ASSERT_TRUE(QFile::remove(here));
                }
            }
            if (!takeCopy) {
                for (const QString& name : QDir(otherComputer.path()).entryList(QDir::Files))
                    ASSERT_TRUE(QFile::copy(otherComputer.filePath(name), localFile.dir().filePath(name)));
            }
            manager.setupLocalRealm();
            local = manager.realm;
        };
        ASSERT_NO_FATAL_FAILURE(swapLocalFile(true));
        ASSERT_NO_FATAL_FAILURE(signInAndWait(u.aSub, u.aMail));
        ASSERT_NO_FATAL_FAILURE(signOutAndWait());
        if (oldKeyDeletedFirst) {
            ASSERT_NO_FATAL_FAILURE(signInAndWait(u.bSub, u.bMail));
            ASSERT_NO_FATAL_FAILURE(signOutAndWait());
        }
        ASSERT_NO_FATAL_FAILURE(swapLocalFile(false));
        ASSERT_TRUE(taskNamed(*local, u.bTask)) << "the other computer still holds the moved task";
        ASSERT_NO_FATAL_FAILURE(signInAndWait(u.aSub, u.aMail));
        ASSERT_NO_FATAL_FAILURE(signOutAndWait());
        // B's and A's next turns on the second computer: the old key's deletion
        // the first computer made is a hand-over, not B's deletion.
        ASSERT_NO_FATAL_FAILURE(signInAndWait(u.bSub, u.bMail));
        ASSERT_NO_FATAL_FAILURE(signOutAndWait());
        ASSERT_NO_FATAL_FAILURE(signInAndWait(u.aSub, u.aMail));
        ASSERT_TRUE(waitUntil([&] { return uploaded(manager.realm); }, 10000));
        const auto aThere = atService(u.aSub, u.aMail);
        ASSERT_TRUE(aThere);
        EXPECT_EQ(tasksWithId(*aThere, *u.task.oldId).size(), 1);
        EXPECT_EQ(intervalsOf(*aThere, *u.task.oldId), 1);
        ASSERT_NO_FATAL_FAILURE(signOutAndWait());
    }
}

// A reminder set for B's task signed out follows the task's new key in A's
// partition: changing it on the form leaves one pending, deleting the task
// none; and when the old partition's deletion follows the task, none either.
TEST_F(HandOverTest, AReminderFollowsItsTasksNewKey)
{
    auto& manager = RealmManager::shared();
    auto notifications = testsupport::FakeUserNotificationCenter::install();
    const auto pendingFor = [&](const QMTask& task) {
        int n = 0;
        for (const auto& r : platform::UserNotificationCenter::current().pendingRequests())
            n += r.identifier == TaskReminders::identifier(task._id->toString());
        return n;
    };
    const QDateTime when = QDateTime::currentDateTime().addDays(2);
    for (const bool deleteOnTheForm : {true, false}) {
        SCOPED_TRACE(deleteOnTheForm ? "deleted on the form" : "deleted in the old partition");
        Users u;
        ASSERT_NO_FATAL_FAILURE(setUp(deleteOnTheForm ? "form" : "old", u));
        notifications->pending.clear();
        scheduleTaskReminder(*taskNamed(*local, u.bTask), when);
        ASSERT_NO_FATAL_FAILURE(editAndMoveSignedOut(u));
        ASSERT_NO_FATAL_FAILURE(signInAndWait(u.aSub, u.aMail));
        auto inA = *taskNamed(*manager.realm, u.bTask);
        ASSERT_NE(inA._id, u.task._id);
        EXPECT_EQ(pendingFor(inA), 1) << "under the new key";
        rescheduleTaskReminder(true, inA, when.addSecs(3600));
        EXPECT_EQ(notifications->pending.size(), 1) << "changed on the form: still one";
        if (deleteOnTheForm) {
            manager.deleteTask(*inA.oldId, [](bool, std::optional<QString>) {});
            removeTaskReminder(inA._id->toString());
            EXPECT_TRUE(notifications->pending.isEmpty());
            ASSERT_NO_FATAL_FAILURE(signOutAndWait());
            continue;
        }
        ASSERT_NO_FATAL_FAILURE(signOutAndWait());
        ASSERT_NO_FATAL_FAILURE(changeOnBsOtherComputer(u, true));
        ASSERT_NO_FATAL_FAILURE(signInAndWait(u.bSub, u.bMail));
        ASSERT_NO_FATAL_FAILURE(signOutAndWait());
        ASSERT_NO_FATAL_FAILURE(signInAndWait(u.aSub, u.aMail));
        EXPECT_FALSE(taskNamed(*manager.realm, u.bTask));
        EXPECT_TRUE(notifications->pending.isEmpty()) << "no reminder of a deleted task";
        ASSERT_NO_FATAL_FAILURE(signOutAndWait());
    }
    platform::UserNotificationCenter::setCurrent(nullptr);
}

// B adds a task signed out to B's project, which B's other computer deletes
// meanwhile; or B deletes the project signed out while B's other computer adds
// a task to it. At B's next sign-in the project's deletion takes the task
// too, as deleting a project takes its tasks: no task is left pointing at it.
TEST_F(HandOverTest, AProjectDeletedTakesTheTasksAddedToItElsewhere)
{
    auto& manager = RealmManager::shared();
    for (const bool deletedElsewhere : {true, false}) {
        SCOPED_TRACE(deletedElsewhere ? "deleted elsewhere, task added here" : "deleted here, task added elsewhere");
        const std::string sub = deletedElsewhere ? "pe" : "ph", email = sub + "@example.com";
        ASSERT_NO_FATAL_FAILURE(workSignedInThenSignOut(sub, email, {"Doomed", "Kept"}));
        const auto doomed = *local->objects<QMProject>().filter("name == %@", {QString("Doomed")}).first();
        const auto there = atService(sub, email);
        ASSERT_TRUE(there);
        if (deletedElsewhere) {
            QMTask draft;
            draft.name = "Added signed out";
            draft.project_id = doomed.oldId;
            ASSERT_TRUE(manager.addTask(draft));
            const auto cards = there->objects<QMCard>().filter("project_id == %@", {*doomed.oldId});
            there->write([&] {
                there->remove(cards);
                there->remove(there->objects<QMProject>().filter("oldId == %@", {*doomed.oldId}));
            });
        } else {
            const auto toDo = there->objects<QMCard>()
                                  .filter("project_id == %@ AND name == %@", {*doomed.oldId, QString("To Do")})
                                  .first();
            ASSERT_TRUE(toDo);
            QMTask added;
            added._id = store::ObjectId::generate();
            added.oldId = "added-elsewhere";
            added.name = "Added elsewhere";
            added.project_id = doomed.oldId;
            added.card_id = toDo->oldId;
            added.partition_key = QString::fromStdString(email);
            there->write([&] { there->add(added); });
            ASSERT_TRUE(manager.deleteProject(*doomed.oldId));
        }
        ASSERT_TRUE(waitUntil([&] { return uploaded(there); }, 10000));
        ASSERT_NO_FATAL_FAILURE(signInAndWait(sub, email));
        ASSERT_TRUE(waitUntil([&] { return uploaded(manager.realm); }, 10000));
        EXPECT_TRUE(local->objects<QMTask>().isEmpty());
        const auto after = atService(sub, email);
        ASSERT_TRUE(after);
        EXPECT_TRUE(after->objects<QMProject>().filter("oldId == %@", {*doomed.oldId}).isEmpty());
        EXPECT_TRUE(after->objects<QMTask>().isEmpty()) << "no task left in the deleted project";
        EXPECT_TRUE(manager.realm->objects<QMTask>().isEmpty());
        ASSERT_NO_FATAL_FAILURE(signOutAndWait());
    }
}

// Signed in, a task is added to a project while another computer, which has
// not seen the task yet, deletes the project (and its cards). When the
// deletion arrives here, it takes the task too, here and at the service.
TEST_F(HandOverTest, ATaskAddedSignedInToAProjectDeletedMeanwhileGoesWithIt)
{
    auto& manager = RealmManager::shared();
    const std::string sub = "both", email = "both@example.com";
    ASSERT_NO_FATAL_FAILURE(signInAndWait(sub, email));
    const auto doomed = manager.addProject("Doomed");
    ASSERT_TRUE(doomed);
    ASSERT_TRUE(waitUntil([&] { return uploaded(manager.realm); }, 10000));
    const auto there = atService(sub, email);
    ASSERT_TRUE(there);
    const auto cards = there->objects<QMCard>().filter("project_id == %@", {*doomed->oldId}).toList();
    const auto projects = there->objects<QMProject>().filter("oldId == %@", {*doomed->oldId}).toList();
    ASSERT_EQ(projects.size(), 1);
    QMTask draft;
    draft.name = "Added meanwhile";
    draft.project_id = doomed->oldId;
    ASSERT_TRUE(manager.addTask(draft));
    ASSERT_TRUE(waitUntil([&] { return uploaded(manager.realm); }, 10000));
    there->write([&] {
        for (const QMCard& card : cards)
            there->removeByPrimaryKey(QMCard::schema(), store::Value(*card._id));
        there->removeByPrimaryKey(QMProject::schema(), store::Value(*projects.first()._id));
    });
    ASSERT_TRUE(waitUntil([&] { return uploaded(there); }, 10000));
    EXPECT_TRUE(waitUntil([&] {
        return manager.realm->objects<QMProject>().isEmpty() && manager.realm->objects<QMTask>().isEmpty()
            && uploaded(manager.realm);
    }, 20000));
    EXPECT_TRUE(waitUntil([&] { return there->objects<QMTask>().isEmpty(); }, 20000)) << "gone at the service too";
    ASSERT_NO_FATAL_FAILURE(signOutAndWait());
}

} // namespace
