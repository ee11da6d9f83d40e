// Edits made signed out meeting edits made on another computer, at the next
// sign-in: the latest edit wins whatever the fingerprints, clocks and owners.
#include "SessionFixture.h"

#include <QThread>

namespace {

class SignedOutEditsTest : public SessionFixture
{
protected:
    static std::optional<QMTask> taskNamed(store::Store& s, const QString& name)
    {
        return s.objects<QMTask>().filter("name == %@", {name}).first();
    }

    static std::optional<QMTask> taskWithId(store::Store& s, const QString& oldId)
    {
        return s.objects<QMTask>().filter("oldId == %@", {oldId}).first();
    }

    static std::optional<QMCard> card(store::Store& s, const QString& projectId, const QString& name)
    {
        return s.objects<QMCard>().filter("project_id == %@ AND name == %@", {projectId, name}).first();
    }

    // Signs the user in, adds a project with one task and signs out again.
    void taskSignedInThenSignOut(const std::string& sub, const std::string& email, const QString& name, QMTask& task)
    {
        auto& manager = RealmManager::shared();
        ASSERT_NO_FATAL_FAILURE(signInAndWait(sub, email));
        const auto project = manager.addProject(QString::fromStdString(sub) + "'s project");
        ASSERT_TRUE(project);
        QMTask draft;
        draft.name = name;
        draft.project_id = project->oldId;
        const auto added = manager.addTask(draft);
        ASSERT_TRUE(added);
        task = *added;
        ASSERT_NO_FATAL_FAILURE(signOutAndWait());
    }

    // Edits the user's task on a computer of their own, signed in, and waits
    // until the service has the edit.
    void editElsewhere(const std::shared_ptr<store::Store>& there, const QString& oldId,
                       const std::function<void(QMTask&)>& change)
    {
        auto theirs = taskWithId(*there, oldId);
        ASSERT_TRUE(theirs);
        there->write([&] {
            change(*theirs);
            there->update(*theirs);
        });
        ASSERT_TRUE(waitUntil([&] { return uploaded(there); }, 10000));
    }

    // Edits made here a moment apart get times of their own, by any clock.
    static void pause() { QThread::msleep(20); }

    // Waits until the partition, at the service and signed in here, holds `expected`.
    template <class Read, class Value>
    void expectEverywhere(const std::string& sub, const std::string& email, Read read, const Value& expected)
    {
        auto& manager = RealmManager::shared();
        ASSERT_TRUE(waitUntil([&] { return uploaded(manager.realm); }, 10000));
        const auto there = atService(sub, email);
        ASSERT_TRUE(there);
        EXPECT_EQ(read(*there), expected) << "at the service";
        EXPECT_TRUE(waitUntil([&] { return read(*manager.realm) == expected; }, 10000));
        EXPECT_EQ(read(*manager.realm), expected) << "on screen";
    }
};

// The partition's task is done and in "To Do"; signed out here it is changed
// (t1); computer 2 changes it too (t2); here it is changed back to the copy's
// value (t3). The sign-in keeps t3, the latest edit, though the local record
// equals the copy the sign-out made.
TEST_F(SignedOutEditsTest, AnEditThatEndsOnTheCopysValueStillWins)
{
    auto& manager = RealmManager::shared();
    struct Case
    {
        const char* what;
        std::function<void(const QMTask&, const QString& projectId)> changeHere, changeBackHere;
        std::function<void(QMTask&, store::Store& there)> changeThere;
        std::function<std::string(store::Store&, const QMTask&)> read;
        std::string expected;
    };
    const auto cardName = [](store::Store& s, const QMTask& t) {
        const auto task = taskWithId(s, *t.oldId);
        const auto c = task ? s.objects<QMCard>().filter("oldId == %@", {task->card_id.value_or("")}).first()
                            : std::nullopt;
        return c ? c->name.value_or("").toStdString() : std::string("(none)");
    };
    const auto moveHere = [&](const QString& column) {
        return [&, column](const QMTask& t, const QString& projectId) {
            ASSERT_TRUE(manager.updateTaskCard(*t.oldId, *card(*local, projectId, column)->oldId));
        };
    };
    const Case cases[] = {
        {"done",
         [&](const QMTask& t, const QString&) { manager.updateTaskDone(*t.oldId, false); },
         [&](const QMTask& t, const QString&) { manager.updateTaskDone(*t.oldId, true); },
         [](QMTask& t, store::Store&) { t.is_done = false; },
         [](store::Store& s, const QMTask& t) {
             const auto task = taskWithId(s, *t.oldId);
             return std::string(!task ? "(none)" : task->is_done.value_or(false) ? "done" : "not done");
         },
         "done"},
        {"card", moveHere("Doing"), moveHere("To Do"),
         [](QMTask& t, store::Store& there) { t.card_id = card(there, *t.project_id, "Next Action")->oldId; },
         cardName, "To Do"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string sub = std::string("u-") + c.what, email = sub + "@example.com";
        ASSERT_NO_FATAL_FAILURE(signInAndWait(sub, email));
        const auto project = *manager.addProject("Home");
        QMTask draft;
        draft.name = "Paint";
        draft.project_id = project.oldId;
        draft.card_id = card(*manager.realm, *project.oldId, "To Do")->oldId;
        const QMTask task = *manager.addTask(draft);
        manager.updateTaskDone(*task.oldId, true);
        ASSERT_NO_FATAL_FAILURE(signOutAndWait());

        const auto there = atService(sub, email);
        ASSERT_TRUE(there);
        c.changeHere(task, *project.oldId);
        pause();
        ASSERT_NO_FATAL_FAILURE(editElsewhere(there, *task.oldId, [&](QMTask& t) { c.changeThere(t, *there); }));
        pause();
        c.changeBackHere(task, *project.oldId);

        ASSERT_NO_FATAL_FAILURE(signInAndWait(sub, email));
        ASSERT_NO_FATAL_FAILURE(expectEverywhere(sub, email, [&](store::Store& s) { return c.read(s, task); }, c.expected));
        ASSERT_NO_FATAL_FAILURE(signOutAndWait());
    }
}

// A rename made signed out while this computer's clock ran an hour ahead; the
// clock is set right; the user signs in and renames again. The new name wins:
// the sign-in sent the old rename at its time, and every later commit is
// stamped after every stamp this computer has sent.
TEST_F(SignedOutEditsTest, AnEditRightAfterSignInWinsOverASignedOutEditStampedAhead)
{
    auto& manager = RealmManager::shared();
    QMTask task;
    ASSERT_NO_FATAL_FAILURE(taskSignedInThenSignOut("ua", "a@example.com", "Draft", task));
    auto here = *taskWithId(*local, *task.oldId);
    ASSERT_TRUE(manager.editTask(here, {.note = QString("Signed out")}));
    const qint64 ahead = QDateTime::currentMSecsSinceEpoch() + 3600 * 1000;
    local->executeRaw("UPDATE \"__local_edit_clock\" SET value = ? WHERE name = 'time'", {ahead});
    here = *taskWithId(*local, *task.oldId);
    ASSERT_TRUE(manager.editTask(here, {.name = QString("Renamed signed out")}));

    ASSERT_NO_FATAL_FAILURE(signInAndWait("ua", "a@example.com"));
    auto signedIn = *taskWithId(*manager.realm, *task.oldId);
    ASSERT_TRUE(manager.editTask(signedIn, {.name = QString("Renamed after signing in")}));
    ASSERT_NO_FATAL_FAILURE(expectEverywhere(
        "ua", "a@example.com",
        [&](store::Store& s) { return taskWithId(s, *task.oldId).value_or(QMTask{}).name.value_or(""); },
        QString("Renamed after signing in")));
    EXPECT_GT(manager.realm->selectRaw("SELECT value FROM \"__sync_state\" WHERE name = 'time'").first().first().toLongLong(),
              ahead)
        << "the clock kept the stamp it sent";
}

// A's partition holds a stamp an hour ahead (a computer of A's ran fast), and
// A signs out here. B's edit made here signed out then meets B's later edit
// on computer 2, whose clock is right: B's later edit wins, since only what
// B's partition had seen raises B's signed-out edits.
TEST_F(SignedOutEditsTest, AnotherUsersClockSkewDoesNotDecideAUsersConflicts)
{
    auto& manager = RealmManager::shared();
    QMTask task;
    ASSERT_NO_FATAL_FAILURE(taskSignedInThenSignOut("ub", "b@example.com", "B's task", task));
    ASSERT_NO_FATAL_FAILURE(signInAndWait("ua", "a@example.com"));
    const qint64 ahead = QDateTime::currentMSecsSinceEpoch() + 3600 * 1000;
    manager.realm->executeRaw("UPDATE \"__sync_state\" SET value = ? WHERE name = 'time'", {QString::number(ahead)});
    manager.addProject("A's project, stamped ahead");
    ASSERT_NO_FATAL_FAILURE(signOutAndWait());

    auto here = *taskWithId(*local, *task.oldId);
    ASSERT_TRUE(manager.editTask(here, {.name = QString("Renamed here, signed out")}));
    pause();
    const auto there = atService("ub", "b@example.com");
    ASSERT_TRUE(there);
    ASSERT_NO_FATAL_FAILURE(editElsewhere(there, *task.oldId, [](QMTask& t) { t.name = "Renamed later on computer 2"; }));

    ASSERT_NO_FATAL_FAILURE(signInAndWait("ub", "b@example.com"));
    ASSERT_NO_FATAL_FAILURE(expectEverywhere(
        "ub", "b@example.com",
        [&](store::Store& s) { return taskWithId(s, *task.oldId).value_or(QMTask{}).name.value_or(""); },
        QString("Renamed later on computer 2")));
}

// Signed out, B's task (with its interval) is moved into A's project; B signs
// in and it leaves B's partition; signed out again it is moved back into B's
// project (in between, A may sign in and out, taking it through A's
// partition). At B's sign-in it arrives in B's partition with its interval,
// and it leaves A's.
TEST_F(SignedOutEditsTest, ATaskMovedIntoAnotherUsersProjectAndBackArrives)
{
    auto& manager = RealmManager::shared();
    for (const bool throughA : {false, true}) {
        SCOPED_TRACE(throughA ? "A signs in between" : "A does not sign in");
        const std::string a = throughA ? "ua2" : "ua1", b = throughA ? "ub2" : "ub1";
        TwoUsers u;
        ASSERT_NO_FATAL_FAILURE(setUpTwoUsers(a, b, u));

        const auto moveTo = [&](const QString& projectName) {
            const auto target = *local->objects<QMProject>().filter("name == %@", {projectName}).first();
            auto task = *taskNamed(*local, u.bTask);
            ASSERT_TRUE(manager.updateTask(task, u.bTask, "clear", *target.oldId, "", std::nullopt, std::nullopt, 0));
        };
        ASSERT_NO_FATAL_FAILURE(moveTo(u.aProject));
        ASSERT_NO_FATAL_FAILURE(signInAndWait(b, u.bMail));
        EXPECT_FALSE(taskNamed(*manager.realm, u.bTask)) << "it left B's partition";
        ASSERT_NO_FATAL_FAILURE(signOutAndWait());
        if (throughA) {
            ASSERT_NO_FATAL_FAILURE(signInAndWait(a, u.aMail));
            EXPECT_TRUE(taskNamed(*manager.realm, u.bTask));
            ASSERT_NO_FATAL_FAILURE(signOutAndWait());
        }
        ASSERT_NO_FATAL_FAILURE(moveTo(u.bProjectName));

        ASSERT_NO_FATAL_FAILURE(signInAndWait(b, u.bMail));
        EXPECT_FALSE(taskNamed(*local, u.bTask)) << "it left the local file";
        const auto arrived = [&](store::Store& s) {
            const auto task = taskNamed(s, u.bTask);
            return task && task->project_id == u.bProject.oldId
                && s.objects<QMInterval>().filter("task_id == %@", {*u.task.oldId}).size() == 1;
        };
        ASSERT_NO_FATAL_FAILURE(expectEverywhere(b, u.bMail, arrived, true));
        ASSERT_NO_FATAL_FAILURE(signOutAndWait());
        ASSERT_NO_FATAL_FAILURE(signInAndWait(a, u.aMail));
        ASSERT_TRUE(waitUntil([&] { return uploaded(manager.realm); }, 10000));
        const auto aThere = atService(a, u.aMail);
        ASSERT_TRUE(aThere);
        EXPECT_FALSE(taskNamed(*aThere, u.bTask)) << "it left A's partition";
        EXPECT_TRUE(aThere->objects<QMInterval>().isEmpty());
        const auto bThere = atService(b, u.bMail);
        ASSERT_TRUE(bThere);
        EXPECT_TRUE(arrived(*bThere)) << "B's partition keeps it";
        ASSERT_NO_FATAL_FAILURE(signOutAndWait());
    }
}

} // namespace
