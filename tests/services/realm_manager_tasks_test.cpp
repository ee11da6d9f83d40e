/*
 * Drives the manager's project, card, task and delete operations and then reads the store
 * directly, so the checks rest on what was written and not only on what a call returned. Records
 * are tied together by text ids: a card and a task carry their project's oldId, and a task's
 * card_id carries its card's oldId. Most tests therefore add a project first and pass its oldId
 * along. Where printed lines are part of the behaviour they are captured and compared in order,
 * and the last test drops the store to see how each call answers without one.
 */
#include "support/RealmManagerFixture.h"

using platform::Console::Capture;

using RealmManagerTasksTest = RealmManagerFixture;

namespace {

// Leaves _id, oldId and card_id unset, so a draft can be looked up only through the copy addTask
// returns. The reminder and due date are filled in so that later edits can show whether a value
// was kept or cleared.
QMTask draft(const QString& name, const QString& projectId)
{
    QMTask t;
    t.name = name;
    t.project_id = projectId;
    t.color = "#FF0000";
    t.estimate_interval = 3;
    t.enable_reminder = true;
    t.due_datetime = "12/31/2026 10:00:00";
    return t;
}

// Filters on the project as well as the name because each added project gets the same four card
// names. The result is empty when nothing matches, and callers dereference it at once, so ask only
// for cards known to exist.
std::optional<QMCard> card(store::Store& s, const QString& projectId, const QString& name)
{
    return s.objects<QMCard>().filter("project_id == %@ AND name == %@", {projectId, name}).first();
}

} // namespace

TEST_F(RealmManagerTasksTest, AddProjectMakesFourCardsAndTasksStartInToDo)
{
    // Signing in comes first because the partition_key expected on the project and the task is
    // this address.
    signIn("me@example.com");
    const auto project = manager().addProject("Home");
    ASSERT_TRUE(project);
    EXPECT_EQ(project->firebase_key, "none");
    EXPECT_EQ(project->partition_key, "me@example.com");
    // The id's value is not known beforehand, so only its shape is checked: it holds a hyphen and
    // no lower-case letters.
    EXPECT_TRUE(project->oldId->contains('-'));
    EXPECT_EQ(*project->oldId, project->oldId->toUpper());

    QStringList names;
    store->objects<QMCard>().forEach([&](const QMCard& c) {
        names << *c.name;
        EXPECT_EQ(c.project_id, project->oldId);
        EXPECT_EQ(c.firebase_key, "none");
    });
    // The list is compared in store order, so creating the cards in another sequence fails here
    // even if all four exist.
    EXPECT_EQ(names, (QStringList{"To Do", "Next Action", "Doing", "Done"}));

    const auto task = manager().addTask(draft("Write", *project->oldId));
    ASSERT_TRUE(task);
    EXPECT_EQ(task->card_id, card(*store, *project->oldId, "To Do")->oldId);
    // A new task has no is_done value at all, which is different from false.
    EXPECT_FALSE(task->is_done.has_value());
    EXPECT_EQ(task->estimate_interval, 3);
    EXPECT_EQ(task->partition_key, "me@example.com");

    // An unknown project does not stop the add. The task is stored with an empty card_id, not an
    // absent one.
    const auto orphan = manager().addTask(draft("Nowhere", "NO-SUCH-PROJECT"));
    ASSERT_TRUE(orphan);
    EXPECT_EQ(orphan->card_id, QString(""));
}

// With the flag true, fetchTasks leaves out only tasks whose is_done is true. "fresh" has no value
// and "undone" went to true and back to false, so both are listed; with the flag false all three
// are.
TEST_F(RealmManagerTasksTest, UnfinishedOnlyCountsNeverMarkedTasksAsUnfinished)
{
    const auto project = manager().addProject("P");
    const QString pid = *project->oldId;
    const auto fresh = manager().addTask(draft("fresh", pid));
    const auto done = manager().addTask(draft("done", pid));
    const auto undone = manager().addTask(draft("undone", pid));
    manager().updateTaskDone(*done->oldId, true);
    manager().updateTaskDone(*undone->oldId, true);
    manager().updateTaskDone(*undone->oldId, false);

    QStringList names;
    manager().fetchTasks(pid, true)->forEach([&](const QMTask& t) { names << *t.name; });
    EXPECT_EQ(names, (QStringList{"fresh", "undone"}));
    EXPECT_EQ(manager().fetchTasks(pid, false)->size(), 3);
}

TEST_F(RealmManagerTasksTest, UpdateTaskWritesItsFieldsAndMovesAcrossProjects)
{
    const QString home = *manager().addProject("Home")->oldId;
    const QString work = *manager().addProject("Work")->oldId;
    auto task = *manager().addTask(draft("t", home));
    manager().updateTaskDone(*task.oldId, true); // the caller's copy is now stale

    const QDateTime due(QDate(2026, 12, 31), QTime(23, 59, 59), Qt::LocalTime);
    // The stored row has to be looked up and changed field by field. Saving the passed copy whole
    // would bring back its absent is_done and lose the true written just before.
    ASSERT_TRUE(manager().updateTask(task, "t2", "#00FF00", home, "note", due, std::nullopt, 5));
    auto stored = *store->objects<QMTask>().filter("oldId == %@", {task.oldId}).first();
    EXPECT_EQ(stored.name, "t2");
    EXPECT_EQ(stored.due_datetime, "12/31/2026 23:59:59");
    EXPECT_EQ(stored.is_done, true) << "fields the edit does not name are kept";
    EXPECT_TRUE(stored.enable_reminder) << "no reminder value leaves it as it was";
    EXPECT_EQ(stored.card_id, card(*store, home, "To Do")->oldId);

    // The two absent arguments differ in meaning: no due date erases the stored one, while no
    // reminder value, as in the call before, keeps it.
    ASSERT_TRUE(manager().updateTask(task, "t2", "#00FF00", work, "note", std::nullopt, true, 5));
    stored = *store->objects<QMTask>().filter("oldId == %@", {task.oldId}).first();
    EXPECT_FALSE(stored.due_datetime.has_value());
    EXPECT_EQ(stored.card_id, card(*store, work, "To Do")->oldId) << "a moved task joins the new board";
    EXPECT_TRUE(stored.enable_reminder);

    ASSERT_TRUE(manager().updateTask(task, "t2", "#00FF00", work, "note", std::nullopt, false, 5));
    stored = *store->objects<QMTask>().filter("oldId == %@", {task.oldId}).first();
    EXPECT_FALSE(stored.enable_reminder) << "a reminder can be switched off";

    // The task's card now belongs to the second project, so deleting the first must not reach it.
    manager().deleteProject(home);
    EXPECT_EQ(store->objects<QMTask>().size(), 1) << "the moved task is not deleted with its old project";
}

TEST_F(RealmManagerTasksTest, StatusCardsAndKanbanDrops)
{
    const QString pid = *manager().addProject("P")->oldId;
    auto task = *manager().addTask(draft("t", pid));
    // The flag selects the card by name within the given project: true finds "Done", false finds
    // "To Do".
    manager().moveTaskToStatusCard(task, true, pid);
    EXPECT_EQ(store->objects<QMTask>().first()->card_id, card(*store, pid, "Done")->oldId);
    manager().moveTaskToStatusCard(task, false, pid);
    EXPECT_EQ(store->objects<QMTask>().first()->card_id, card(*store, pid, "To Do")->oldId);
    manager().moveTaskToStatusCard(task, true, "OTHER");
    EXPECT_FALSE(store->objects<QMTask>().first()->card_id.has_value()) << "no such card leaves it absent";

    // A drop on a card changes card_id without touching the update time. The card id is not looked
    // up either: "CARD-X" is stored although no such card was made.
    const auto before = store->objects<QMTask>().first()->update_datetime;
    EXPECT_TRUE(manager().updateTaskCard(*task.oldId, "CARD-X"));
    EXPECT_EQ(store->objects<QMTask>().first()->card_id, "CARD-X");
    EXPECT_EQ(store->objects<QMTask>().first()->update_datetime, before);

    Capture out;
    EXPECT_FALSE(manager().updateTaskCard("NOPE", "CARD-Y")) << "answers that nothing changed";
    // This call's result is not read, so the printed line is how the miss shows. It has the same
    // text as the one from updateTaskCard, hence two equal lines.
    manager().updateTaskDone("NOPE", true);
    EXPECT_EQ(out.lines(), (QStringList{"Task not found", "Task not found"}));
}

TEST_F(RealmManagerTasksTest, DeleteProjectTakesItsCardsAndTheirTasksOnly)
{
    const QString pid = *manager().addProject("P")->oldId;
    const QString other = *manager().addProject("Other")->oldId;
    manager().addTask(draft("a", pid));
    manager().addTask(draft("b", other));
    // Written straight to the store because addTask would have put it on the "To Do" card. It
    // names the project but no card, and since deletion finds tasks through the project's cards,
    // it survives.
    QMTask loose = draft("loose", pid);
    loose._id = store::ObjectId::generate();
    loose.card_id = "";
    store->write([&] { store->add(loose); });
    // The first stored task is "a", which is deleted below, so the interval counted at the end has
    // outlived its task.
    manager().addInterval(*store->objects<QMTask>().first(), 25, 0);

    // A write that cannot begin deletes nothing and answers failure.
    store->beginWrite();
    EXPECT_FALSE(manager().deleteProject(pid));
    // The open write must be closed here, or the next deleteProject would fail for the same
    // reason.
    store->cancelWrite();
    EXPECT_EQ(store->objects<QMProject>().size(), 2);

    Capture out;
    EXPECT_TRUE(manager().deleteProject(pid));
    EXPECT_EQ(out.lines(), (QStringList{"Tasks deleted", "Cards deleted", "Project deleted"}));
    QStringList left;
    store->objects<QMTask>().forEach([&](const QMTask& t) { left << *t.name; });
    EXPECT_EQ(left, (QStringList{"b", "loose"}));
    // Two projects made eight cards; the four of the deleted one are gone.
    EXPECT_EQ(store->objects<QMCard>().size(), 4);
    EXPECT_EQ(store->objects<QMProject>().size(), 1);
    EXPECT_EQ(store->objects<QMInterval>().size(), 1) << "intervals stay";

    // A project without cards still prints every line.
    QMProject bare;
    // Added directly, since addProject would also create cards.
    bare._id = store::ObjectId::generate();
    bare.oldId = "BARE";
    store->write([&] { store->add(bare); });
    out.clear();
    manager().deleteProject("BARE");
    EXPECT_EQ(out.lines(), (QStringList{"Tasks deleted", "Cards deleted", "Project deleted"}));
}

TEST_F(RealmManagerTasksTest, DeleteTaskAnswersOnceAfterTheOutcome)
{
    const QString pid = *manager().addProject("P")->oldId;
    const auto task = manager().addTask(draft("t", pid));
    std::vector<std::pair<bool, std::optional<QString>>> answers;
    // Answers are collected in a list so that a second callback for the same delete would show up
    // as an extra entry.
    auto record = [&](bool ok, std::optional<QString> message) { answers.emplace_back(ok, message); };

    manager().deleteTask("NOPE", record);
    manager().deleteTask(*task->oldId, record);
    // Nothing is waited for, so each answer must have been given by the time deleteTask returns.
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0], std::make_pair(false, std::optional<QString>("Task not found")));
    EXPECT_EQ(answers[1], std::make_pair(true, std::optional<QString>()));
    EXPECT_EQ(store->objects<QMTask>().size(), 0);

    // A failing write answers failure only.
    answers.clear();
    const auto doomed = manager().addTask(draft("doomed", pid));
    store->beginWrite(); // another write is open: the delete cannot begin its own
    manager().deleteTask(*doomed->oldId, record);
    store->cancelWrite();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(answers[0].first);
    EXPECT_TRUE(answers[0].second->startsWith("Error deleting task: "));
}

TEST_F(RealmManagerTasksTest, ObservedTaskListHearsCommits)
{
    const QString pid = *manager().addProject("P")->oldId;
    const auto first = manager().addTask(draft("first", pid));
    std::vector<store::ObservedChange> seen;
    auto token = manager().observeTasks(pid, [&](const store::ObservedChange& c, const store::Results<QMTask>&) {
        seen.push_back(c);
    });
    ASSERT_TRUE(token);
    // The first report comes without any change being made. Waiting for it keeps it apart from the
    // insertion that follows, which is then seen[1].
    ASSERT_TRUE(waitFor([&] { return seen.size() == 1; }));
    manager().addTask(draft("second", pid));
    ASSERT_TRUE(waitFor([&] { return seen.size() == 2; }));
    // The numbers are positions in the observed list: "second" lands at 1 behind "first", whose
    // later update is reported at 0.
    EXPECT_EQ(seen[1].diff.insertions, QList<int>{1});
    manager().updateTaskDone(*first->oldId, true);
    ASSERT_TRUE(waitFor([&] { return seen.size() == 3; }));
    EXPECT_EQ(seen[2].diff.modifications, QList<int>{0});
}

TEST_F(RealmManagerTasksTest, NoStoreOpenTakesEachOperationsOwnPath)
{
    manager().realm.reset();
    Capture out;
    QMTask task;
    QMProject project;
    std::optional<std::pair<bool, std::optional<QString>>> answer;

    EXPECT_FALSE(manager().fetchTasks("P", false));
    EXPECT_FALSE(manager().addTask(task));
    EXPECT_FALSE(manager().addProject("x"));
    EXPECT_FALSE(manager().updateTask(task, "", "", "", "", std::nullopt, std::nullopt, 0));
    EXPECT_FALSE(manager().addCardsForProject("P"));
    EXPECT_FALSE(manager().updateProject(project, "x"));
    // Checked before the remaining calls because the capture accumulates: the six calls above fail
    // silently, by their result alone.
    EXPECT_TRUE(out.lines().isEmpty());

    EXPECT_FALSE(manager().observeTasks("P", [](const auto&, const auto&) { FAIL(); }));
    EXPECT_FALSE(manager().deleteProject("P"));
    manager().updateTaskDone("T", true);
    manager().updateTaskCard("T", "C");
    manager().moveTaskToStatusCard(task, true, "P");
    manager().deleteTask("T", [&](bool ok, std::optional<QString> m) { answer = std::make_pair(ok, m); });
    // Five lines for six calls: observeTasks, deleteProject, updateTaskDone, updateTaskCard and
    // moveTaskToStatusCard print one each, in that order, while deleteTask hands its message to
    // the callback instead.
    EXPECT_EQ(out.lines(), (QStringList{"Failed to initialize Realm or fetch settings", "Realm is not initialized",
                                        "Error initializing Realm", "Error initializing Realm",
                                        "Error initializing Realm"}));
    EXPECT_EQ(answer, std::make_pair(false, std::optional<QString>("Error initializing Realm")));
}
