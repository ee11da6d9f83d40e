// Tasks, projects and kanban cards of the store in use.
#include "services/DateTexts.h"
#include "services/RealmManager.h"

#include "platform/Console.h"

#include <QUuid>

using platform::Console::print;
using store::StoreError;

namespace {

// Creates, edits, moves and deletes the tasks, projects and board columns kept in the store that
// the manager holds as realm. Records link by text: a card's project_id and a task's card_id hold
// the oldId of the project or card they belong to, while _id is generated separately. Adding a
// project also adds its columns, and later task changes look those columns up by name to place a
// task. Edits work on a copy inside a write and reach the caller's object only after that write
// succeeded. A missing store or a StoreError ends as an empty, false or reported result rather
// than an exception.
QString newUuidText()
{
    // QUuid writes lower-case hex in braces; this gives 36 characters in upper case without them.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

// The names double as lookup keys: new and moved tasks search for "To Do", finished ones for
// "Done". A name changed here without those searches would leave them finding no card in new
// projects.
const QStringList& RealmManager::cardNames()
{
    static const QStringList names{"To Do", "Next Action", "Doing", "Done"};
    return names;
}

namespace {

// The first card of the project with that name, if any.
std::optional<QMCard> findCard(store::Store& realm, const QString& projectId, const QString& name)
{
    return realm.objects<QMCard>().filter("project_id == %@", {projectId}).filter("name == %@", {name}).first();
}

// Reloads a stored record before it is edited; a deleted one fails the write.
template <class T>
void requireFresh(store::Store& realm, T& record)
{
    // Throwing, not returning, is what gets out of the write callback before the update and into
    // the caller's catch.
    if (!realm.refresh(record))
        throw StoreError(StoreError::Kind::Usage,
                         QString("The %1 record has been deleted or invalidated.").arg(T::schema().className()));
}

} // namespace

// Lists top-level tasks only, since a task with a parent_id is filtered out. No value means that
// the store is missing or the read failed; a project without tasks gives empty results instead.
std::optional<store::Results<QMTask>> RealmManager::fetchTasks(const QString& projectId, bool unfinishedOnly)
{
    if (!realm)
        return std::nullopt;
    try {
        auto tasks = realm->objects<QMTask>().filter("project_id == %@ AND parent_id = null", {projectId});
        // A task never marked done has no value at all; it is still unfinished.
        if (unfinishedOnly)
            tasks = tasks.filter("is_done == false OR is_done == nil");
        return tasks.sorted("order_id_listview", false);
    } catch (const StoreError& error) {
        print("Unable to read from Realm: " + error.description());
        return std::nullopt;
    }
}

std::optional<store::ObserverToken> RealmManager::observeTasks(const QString& projectId, TasksChangeHandler handler)
{
    // The setting is read once, here. Switching it later does not change the query already being
    // observed, so the caller has to observe again. Without settings or a value, completed tasks
    // are shown.
    const bool hideCompleted = boolSetting("hide_task_completed").value_or(false);
    auto tasks = fetchTasks(projectId, hideCompleted);
    if (!tasks)
        return std::nullopt;
    return tasks->observe(std::move(handler));
}

// Builds a new record from selected fields of the argument; its ids, card and done state are not
// taken over. The caller must use the returned task, because the argument gets no id.
std::optional<QMTask> RealmManager::addTask(const QMTask& task)
{
    if (!realm)
        return std::nullopt;
    try {
        const auto toDo = findCard(*realm, task.project_id.value_or(QString()), "To Do");
        QMTask record;
        record.oldId = newUuidText();
        record._id = store::ObjectId::generate();
        record.name = task.name;
        record.color = task.color;
        record.project_id = task.project_id;
        record.task_note = task.task_note;
        record.due_datetime = task.due_datetime;
        record.estimate_interval = task.estimate_interval;
        record.enable_reminder = task.enable_reminder;
        // A project without a "To Do" card gives an empty text here, not a missing value.
        record.card_id = toDo && toDo->oldId ? *toDo->oldId : QString();
        record.partition_key = signedInEmail();
        record.update_datetime = QDateTime::currentDateTimeUtc();
        realm->write([&] { realm->add(record); });
        return record;
    } catch (const StoreError& error) {
        print("An error occurred while adding the task: " + error.description());
        return std::nullopt;
    }
}

bool RealmManager::updateTask(QMTask& task, const QString& name, const QString& color, const QString& projectId,
                              const QString& note, const std::optional<QDateTime>& dueDate,
                              std::optional<bool> reminder, std::int64_t estimate)
{
    // Name, color, project, note and estimate are always part of this edit, so an empty text or a
    // zero overwrites the stored value. Use editTask to change single fields.
    return editTask(task, TaskEdit{name, color, projectId, note, dueDate, reminder, estimate});
}

namespace {

// Sets the fields an edit names on a fresh copy of the task.
void applyEdit(store::Store& realm, QMTask& task, const RealmManager::TaskEdit& edit)
{
    // A task moved to another project goes into that project's "To Do" column,
    // as a new task would; otherwise it would show on no board.
    if (edit.projectId && task.project_id.value_or(QString()) != *edit.projectId) {
        // Must run before project_id is overwritten, as the test above compares the old project
        // with the new one. A task in "Doing" of project A, edited with project B, lands in B's
        // "To Do"; edited with A again, it stays in "Doing".
        const auto toDo = findCard(realm, *edit.projectId, "To Do");
        task.card_id = toDo && toDo->oldId ? *toDo->oldId : QString();
        task.project_id = *edit.projectId;
    }
    if (edit.name)
        task.name = *edit.name;
    if (edit.color)
        task.color = *edit.color;
    if (edit.note)
        task.task_note = *edit.note;
    // The due date is stored as text, so it is converted here, whereas addTask copies a text that
    // is already formatted.
    if (edit.dueDate)
        task.due_datetime = DateTexts::dateTimeString(*edit.dueDate);
    if (edit.estimate)
        task.estimate_interval = *edit.estimate;
    if (edit.reminder)
        task.enable_reminder = *edit.reminder;
    task.update_datetime = QDateTime::currentDateTimeUtc();
}

} // namespace

bool RealmManager::editTask(QMTask& task, const TaskEdit& edit)
{
    if (!realm)
        return false;
    try {
        QMTask edited = task;
        realm->write([&] {
            // The reload comes before the edit: reversed, it would replace the new values with
            // stored ones. Without it, the update would start from the caller's possibly outdated
            // copy.
            requireFresh(*realm, edited);
            applyEdit(*realm, edited, edit);
            realm->update(edited);
        });
        // Reached only when the write did not throw, so after a failure the caller's task still
        // has its former values.
        task = edited;
        return true;
    } catch (const StoreError& error) {
        print("An error occurred while updating the task: " + error.description());
        return false;
    }
}

std::optional<QMProject> RealmManager::addProject(const QString& name)
{
    if (!realm)
        return std::nullopt;
    QMProject project;
    project.oldId = newUuidText();
    project.name = name;
    project._id = store::ObjectId::generate();
    project.firebase_key = "none";
    project.partition_key = signedInEmail();
    project.update_datetime = QDateTime::currentDateTimeUtc();
    try {
        realm->write([&] { realm->add(project); });
    } catch (const StoreError& error) {
        print("An error occurred while adding the project: " + error.description());
        return std::nullopt;
    }
    // The cards refer to the project by oldId, not _id. Their outcome is not passed on: the
    // project is returned even if adding them failed.
    addCardsForProject(project.oldId.value_or(QString()));
    return project;
}

// Adds one card per name in a single write. Existing cards are not looked for, so a second call
// for the same project adds a second set.
bool RealmManager::addCardsForProject(const QString& projectId)
{
    if (!realm)
        return false;
    const QString email = signedInEmail();
    try {
        realm->write([&] {
            for (const QString& name : cardNames()) {
                QMCard card;
                card.oldId = newUuidText();
                card.name = name;
                card.firebase_key = "none";
                card.update_datetime = QDateTime::currentDateTimeUtc();
                card.project_id = projectId;
                card.partition_key = email;
                card._id = store::ObjectId::generate();
                realm->add(card);
            }
        });
        return true;
    } catch (const StoreError& error) {
        print("An error occurred while adding cards for the project: " + error.description());
        return false;
    }
}

bool RealmManager::updateProject(QMProject& project, const QString& name)
{
    if (!realm)
        return false;
    QMProject edited = project;
    try {
        realm->write([&] {
            // Same order as in editTask: reload, change, update, and hand the copy back only after
            // the write.
            requireFresh(*realm, edited);
            edited.name = name;
            edited.update_datetime = QDateTime::currentDateTimeUtc();
            realm->update(edited);
        });
        project = edited;
        return true;
    } catch (const StoreError& error) {
        print("An error occurred while updating the project: " + error.description());
        return false;
    }
}

bool RealmManager::deleteProject(const QString& projectId)
{
    if (!realm) {
        print("Realm is not initialized");
        return false;
    }
    try {
        realm->write([&] {
            const auto cards = realm->objects<QMCard>().filter("project_id == %@", {projectId});
            // Tasks are found through their card's oldId, so they go while the cards can still be
            // listed. With the cards removed first, nothing here would lead to their tasks.
            for (const QMCard& card : cards.toList())
                realm->remove(realm->objects<QMTask>().filter("card_id == %@", {card.oldId}));
            print("Tasks deleted");
            realm->remove(cards);
            print("Cards deleted");
            realm->remove(realm->objects<QMProject>().filter("oldId == %@", {projectId}));
            print("Project deleted");
        });
    } catch (const StoreError& error) {
        print("An error occurred: " + error.description());
        return false;
    }
    return true;
}

namespace {

// The shared shape of the single-field task updates; answers whether a task was changed.
template <class Change>
bool updateOneTask(std::shared_ptr<store::Store>& realm, const QString& taskId, const char* failurePrefix, Change change)
{
    // A missing store, an unknown id and a StoreError all answer false; only the printed text
    // tells them apart.
    if (!realm) {
        print("Error initializing Realm");
        return false;
    }
    try {
        auto task = realm->objects<QMTask>().filter("oldId == %@", {taskId}).first();
        if (!task) {
            print("Task not found");
            return false;
        }
        realm->write([&] {
            change(*task);
            realm->update(*task);
        });
        return true;
    } catch (const StoreError& error) {
        print(QString::fromUtf8(failurePrefix) + error.fullText());
        return false;
    }
}

} // namespace

// Sets the flag alone and leaves the task in its column; moveTaskToStatusCard changes the column.
// The result is dropped, so callers cannot see a failure.
void RealmManager::updateTaskDone(const QString& taskId, bool done)
{
    updateOneTask(realm, taskId, "Error updating task is_done status: ", [&](QMTask& t) { t.is_done = done; });
}

bool RealmManager::updateTaskCard(const QString& taskId, const QString& cardId)
{
    return updateOneTask(realm, taskId, "Error updating task cardId status: ", [&](QMTask& t) { t.card_id = cardId; });
}

// Changes card_id only; done merely picks the column and is not stored in the task.
void RealmManager::moveTaskToStatusCard(QMTask& task, bool done, const QString& projectId)
{
    if (!realm) {
        print("Error initializing Realm");
        return;
    }
    try {
        const auto doneCard = findCard(*realm, projectId, "Done");
        const auto toDoCard = findCard(*realm, projectId, "To Do");
        const auto& target = done ? doneCard : toDoCard;
        QMTask edited = task;
        realm->write([&] {
            requireFresh(*realm, edited);
            // Without a matching card the task loses its card_id altogether. For example, done =
            // true in a project lacking a "Done" card stores no value, even if "To Do" exists.
            edited.card_id = target ? target->oldId : std::nullopt;
            realm->update(edited);
        });
        task = edited;
    } catch (const StoreError& error) {
        print("Error updating task is_done status: " + error.fullText());
    }
}

// Calls completion exactly once on each path, before returning. It must hold a callable, since an
// empty std::function throws when called.
void RealmManager::deleteTask(const QString& taskId, std::function<void(bool, std::optional<QString>)> completion)
{
    if (!realm) {
        completion(false, QString("Error initializing Realm"));
        return;
    }
    std::optional<QMTask> task;
    try {
        task = realm->objects<QMTask>().filter("oldId == %@", {taskId}).first();
    } catch (const StoreError& error) {
        completion(false, "Error deleting task: " + error.description());
        return;
    }
    if (!task) {
        completion(false, QString("Task not found"));
        return;
    }
    // Answered once, after the commit, so a failed commit is never reported as success.
    try {
        realm->write([&] { realm->remove(*task); });
    } catch (const StoreError& error) {
        completion(false, "Error deleting task: " + error.description());
        return;
    }
    // Kept outside the try, so a StoreError thrown by the callback itself is not taken for a
    // failed delete and answered a second time.
    completion(true, std::nullopt);
}
