/*
 * Checks the decision whether a dragged card may land in a column, and which card id its task then
 * gets. Each case builds a board of column frames, a drag source and a text payload, and passes
 * them to one decide call. The result is read in two ways: the ids of an accepted drop, and the
 * log lines, whose last one is the refusal or the new card id. One test replaces the point by a
 * chosen column, and the last compares the log line by line.
 */
#include "support/QtPrinters.h"
#include "ui/tasks/TaskDrop.h"

#include <QMimeData>
#include <gtest/gtest.h>

namespace {

using TaskDrop::Source;

// The board of a 1000-point wide pane without the add pane: columns 240 wide at 5, 255, 505, 755.
QList<TaskDrop::Column> board(bool doneCardMissing = false)
{
    const QStringList names{"To Do", "Next Action", "Doing", "Done"};
    QList<TaskDrop::Column> columns;
    for (int i = 0; i < 4; ++i) {
        std::optional<QString> card = "CARD-" + QString::number(i);
        // The column keeps its frame and name and loses just the card id, so a drop there is still
        // found by point.
        if (doneCardMissing && i == 3)
            card.reset();
        // The step of 250 leaves a gap of 10: column 0 covers x 5 to 244 and column 1 starts at
        // 255.
        columns.append({QRect(i * 250 + 5, 10, 240, 600), names[i], card});
    }
    return columns;
}

struct Case
{
    const char* what;
    Source source;
    std::optional<QString> text; // plain text on the pasteboard
    QPoint point;
    // Takes the card id from the Done column of the board built for this case.
    bool doneCardMissing = false;
    const char* expected; // the card id, or the refusal line
};

TEST(TaskDropTest, DecidesFromSourceTextPointColumnsAndTheProjectsTasks)
{
    const Source card{Source::Kind::Card, QString("To Do")};
    // Long enough that copying the payload into a log line would break the length check at the end
    // of the loop.
    const QString huge(100000, QChar('A'));
    const Case cases[] = {
        {"into Doing's card list", card, QString("T1"), {600, 300}, false, "CARD-2"},
        {"onto Doing's title strip", card, QString("T1"), {510, 15}, false, "CARD-2"},
        {"back onto its own column", card, QString("T1"), {100, 300}, false, "CARD-0"},
        {"a list row", {Source::Kind::OtherWidget, std::nullopt}, QString("T1"), {600, 300}, false,
         "Failed: draggingSource is not KanbanTaskCollectionViewItem"},
        {"text from another application", {Source::Kind::None, std::nullopt}, QString("T1"), {600, 300}, false,
         "Failed: draggingSource is not KanbanTaskCollectionViewItem"},
        {"no text", card, std::nullopt, {600, 300}, false, "Failed: taskId not found in pasteboard"},
        {"empty text", card, QString(""), {600, 300}, false, "Failed: task not found"},
        {"huge text", card, huge, {600, 300}, false, "Failed: task not found"},
        {"a card without column", {Source::Kind::Card, std::nullopt}, QString("T1"), {600, 300}, false,
         "Failed: sourceColumn not found"},
        {"the gap between columns", card, QString("T1"), {250, 300}, false, "Failed: targetCollectionView not found"},
        {"above the columns", card, QString("T1"), {600, 5}, false, "Failed: targetCollectionView not found"},
        {"the header, outside the board", card, QString("T1"), {600, -40}, false,
         "Failed: targetCollectionView not found"},
        {"a task of another project", card, QString("OTHER"), {600, 300}, false, "Failed: task is not in this project"},
        {"no such task", card, QString("NOPE"), {600, 300}, false, "Failed: task not found"},
        // Such a column lists the tasks with the empty `card_id`: the task gets it and shows there.
        {"a column whose card is missing", card, QString("T1"), {900, 300}, true, ""},
    };
    for (const Case& c : cases) {
        QMimeData data;
        // Data without text and data with an empty text are separate cases: the first is refused
        // as having no task id, the second as an unknown task.
        if (c.text)
            data.setText(*c.text);
        TaskDrop::Input input;
        input.source = c.source;
        input.data = &data;
        input.point = c.point;
        input.columns = board(c.doneCardMissing);
        // The two callbacks overlap on purpose: OTHER exists but is not in the project, while NOPE
        // is in neither, and the two get different refusals.
        input.isProjectTask = [](const QString& id) { return id == "T1" || id == "T2"; };
        input.taskExists = [](const QString& id) { return id == "T1" || id == "T2" || id == "OTHER"; };
        const TaskDrop::Decision d = TaskDrop::decide(input);
        // Stops the test before last() is called on an empty list.
        ASSERT_FALSE(d.lines.isEmpty()) << c.what;
        // The prefix picks the branch, so an expected card id must not begin with this word.
        if (QString(c.expected).startsWith("Failed")) {
            EXPECT_FALSE(d.accepted()) << c.what;
            EXPECT_EQ(d.lines.last(), c.expected) << c.what;
        } else {
            // Asserted, since the ids are dereferenced next. An empty card id still counts as
            // accepted, which is why the check is not on the text.
            ASSERT_TRUE(d.accepted()) << c.what;
            EXPECT_EQ(*d.cardId, c.expected) << c.what;
            EXPECT_EQ(*d.taskId, "T1");
            EXPECT_EQ(d.lines.last(), "newCardId: " + QString(c.expected)) << c.what;
        }
        for (const QString& line : d.lines)
            EXPECT_LT(line.size(), 200) << c.what << ": no line repeats a huge text";
    }
}

// A card moved without a mouse names its column: no point is searched, and
// every other check, and what is written, is the drop's.
TEST(TaskDropTest, AChosenColumnPassesTheSameChecksAsADrop)
{
    struct Case
    {
        const char* what;
        Source source;
        QString text;
        // Index into the board's columns; -1 and 4 lie just outside the valid range 0 to 3.
        int column;
        const char* expected; // the card id, or the refusal line
    };
    const Source card{Source::Kind::Card, QString("To Do")};
    const Case cases[] = {
        {"Doing", card, "T1", 2, "CARD-2"},
        {"its own column", card, "T1", 0, "CARD-0"},
        {"Done, whose card is missing", card, "T1", 3, ""},
        {"a column the board has not", card, "T1", 4, "Failed: targetCollectionView not found"},
        {"no column", card, "T1", -1, "Failed: targetCollectionView not found"},
        {"a card without column", {Source::Kind::Card, std::nullopt}, "T1", 2, "Failed: sourceColumn not found"},
        {"a card without task", card, "", 2, "Failed: task not found"},
        {"a task of another project", card, "OTHER", 2, "Failed: task is not in this project"},
    };
    for (const Case& c : cases) {
        QMimeData data;
        data.setText(c.text);
        TaskDrop::Input input;
        input.source = c.source;
        input.data = &data;
        input.point = {-100, -100}; // over no column: the point is not read
        // The board lacks Done's card in every case here; the other rows aim at different columns
        // or are refused, so just the Done row shows it.
        input.columns = board(true);
        input.chosenColumn = c.column;
        input.isProjectTask = [](const QString& id) { return id == "T1"; };
        input.taskExists = [](const QString& id) { return id == "T1" || id == "OTHER"; };
        const TaskDrop::Decision d = TaskDrop::decide(input);
        ASSERT_FALSE(d.lines.isEmpty()) << c.what;
        // The search line appears when a point is looked up, so its absence shows that the chosen
        // column was used instead.
        EXPECT_FALSE(d.lines.join("\n").contains("Searching for collection view")) << c.what;
        if (QString(c.expected).startsWith("Failed")) {
            EXPECT_FALSE(d.accepted()) << c.what;
            EXPECT_EQ(d.lines.last(), c.expected) << c.what;
        } else {
            ASSERT_TRUE(d.accepted()) << c.what;
            EXPECT_EQ(*d.taskId, "T1") << c.what;
            EXPECT_EQ(*d.cardId, c.expected) << c.what;
        }
    }
}

TEST(TaskDropTest, TheLinesFollowTheChecksInOrder)
{
    QMimeData data;
    data.setText("T1");
    // x 260 lies in column 1, which starts at 255. The task check by existence is left as an empty
    // function, and T1 passes as a project task.
    TaskDrop::Input input{{Source::Kind::Card, QString("Doing")}, &data, {260, 20}, board(),
                          [](const QString& id) { return id == "T1"; }, {}, QRect(0, 44, 1000, 620)};
    const auto d = TaskDrop::decide(input);
    // The order is part of the check: source, task and source column come before the search, which
    // stops at the first frame holding the point, so frames 2 and 3 are not printed.
    EXPECT_EQ(d.lines, (QStringList{"sourceItem OK", "taskId OK: T1", "sourceColumn OK: Doing",
                                    "Drag location in kanbanView: (260, 20)",
                                    "Searching for collection view at point: (260, 20)",
                                    "kanbanView frame: (0, 44, 1000, 620)", "Calculated column width: 250",
                                    "Subview 0 frame: (5, 10, 240, 600)",
                                    "Subview 1 frame: (255, 10, 240, 600)", "Found collection view in subview 1",
                                    "targetCollectionView OK", "targetColumn OK: Next Action",
                                    "performDragOperation updating task", "newCardId: CARD-1"}));
    // The frame still matches, so the search succeeds and the refusal comes from the later check
    // of the name.
    input.columns[1].name.reset();
    EXPECT_EQ(TaskDrop::decide(input).lines.last(), "Failed: targetColumn not found");

    // Outside every column: each frame is printed, then the search gives up.
    input.point = {250, 20};
    // The printed width is a quarter of this frame, 750 / 4 = 187.5. The column frames stay as
    // they were, so it plays no part in the search.
    input.boardFrame = QRect(0, 44, 750, 620);
    const QStringList missed = TaskDrop::decide(input).lines;
    EXPECT_TRUE(missed.contains("Calculated column width: 187.5"));
    EXPECT_TRUE(missed.contains("Subview 3 frame: (755, 10, 240, 600)"));
    // Compares the last two lines, so that the refusal directly follows the failed search.
    EXPECT_EQ(missed.mid(missed.size() - 2),
              (QStringList{"No collection view found", "Failed: targetCollectionView not found"}));
}

} // namespace
