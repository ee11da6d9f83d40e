/*
 * Checks that a list of rows keeps the order and length of the selection it was made from, while
 * each task's contents are read from the store at the moment of asking. The test takes one
 * selection, then renames and deletes tasks behind it, and finally closes the store, comparing
 * what the same rows answer at each stage.
 */
#include "TasksTestSupport.h"

#include "ui/tasks/TaskRows.h"

#include <gtest/gtest.h>

namespace {

using taskstest::TasksFixture;

class TaskRowsTest : public TasksFixture
{
protected:
    // Fetches anew on each call, so its size follows the store, unlike rows made earlier.
    TaskRows rowsOf(const QMProject& project) { return TaskRows(*manager().fetchTasks(*project.oldId, false)); }
};

TEST_F(TaskRowsTest, EachTaskIsReadWhenAskedForAsItStandsThen)
{
    const QMProject work = makeProject("Work");
    const QMProject home = makeProject("Home");
    const QMTask first = makeTask(work, "First");
    const QMTask second = makeTask(work, "Second");
    const QMTask third = makeTask(work, "Third");
    const QMTask elsewhere = makeTask(home, "Elsewhere");

    const auto selection = *manager().fetchTasks(*work.oldId, false);
    const TaskRows rows(selection);
    ASSERT_EQ(rows.size(), 3);
    QStringList names;
    // Only names are gathered, because the test does not assume in which order the selection
    // returns the three tasks. The positions looked up from them stay usable after the changes.
    for (qsizetype i = 0; i < rows.size(); ++i) {
        ASSERT_TRUE(rows.at(i).has_value()) << i;
        EXPECT_EQ(rows.at(i)->oldId, selection.at(i).oldId) << "the selection's order";
        names << *rows[i].name;
    }
    EXPECT_EQ(names.size(), 3);
    EXPECT_FALSE(rows.at(3).has_value());
    EXPECT_FALSE(rows.at(-1).has_value());
    EXPECT_TRUE(rows.contains(*second.oldId));
    EXPECT_FALSE(rows.contains(*elsewhere.oldId)) << "another project's task";
    EXPECT_FALSE(rows.contains("no such task"));

    // Read when asked: a rename since shows; a task deleted since reads as nothing.
    const qsizetype secondAt = names.indexOf("Second");
    const qsizetype firstAt = names.indexOf("First");
    store->write([&] {
        QMTask renamed = *storedTask(*second.oldId);
        renamed.name = "Second, renamed";
        store->update(renamed);
        QMTask gone = *storedTask(*first.oldId);
        store->remove(gone);
    });
    // Copying after the write shows that a copy carries the order taken earlier and still reads
    // current tasks: three places, one of them now empty, where a fresh fetch gives two.
    const TaskRows copy = rows;
    EXPECT_EQ(copy.at(secondAt)->name, "Second, renamed");
    EXPECT_FALSE(copy.at(firstAt).has_value());
    EXPECT_FALSE(copy.contains(*first.oldId));
    EXPECT_EQ(copy.size(), 3) << "the order stands as it was taken";
    EXPECT_EQ(rowsOf(work).size(), 2);

    // A closed store is not read, and not kept open.
    store->close();
    EXPECT_FALSE(rows.at(0).has_value());
    EXPECT_FALSE(rows.contains(*third.oldId));
    EXPECT_EQ(TaskRows().size(), 0);
}

} // namespace
