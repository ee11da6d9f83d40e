/*
 * Checks how a board splits its width among four columns, and what the column lookups give when
 * there are no cards. The geometry test is a table: a board size and an add-pane flag go into one
 * object, whose frames and widths are compared with fixed pixels.
 */
#include "support/QtPrinters.h"
#include "ui/tasks/TaskBoardColumns.h"

#include <gtest/gtest.h>

namespace {

struct BoardCase
{
    const char* what;
    QSize board;
    bool besideAddPane;
    QList<QRect> columns;
    int cardWidth;
    // Two fifths of the board width, expected even where the pane is not beside the board.
    int addPaneWidth;
    int contentWidth;
    bool scrolls;
};

// Columns share the width in sight; below their minimum they keep it and the
// board scrolls sideways, its scroller (12 high here) taken off their height.
TEST(TaskBoardGeometry, ColumnsShareTheWidthTheAddPaneLeavesDownToAReadableWidth)
{
    // At 1001 wide a slot is 250.25, so the left edges 505.5 and 755.75 become 506 and 756. Beside
    // the pane, 1000 - 400 leaves slots of 150, too few for 180 plus 5 on either side, so the
    // content stays 4 * 190 = 760.
    const BoardCase cases[] = {
        {"full width", QSize(1000, 620), false,
         {QRect(5, 10, 240, 600), QRect(255, 10, 240, 600), QRect(505, 10, 240, 600), QRect(755, 10, 240, 600)}, 230,
         400, 1000, false},
        {"a width that does not divide by four", QSize(1001, 620), false,
         {QRect(5, 10, 240, 600), QRect(255, 10, 240, 600), QRect(506, 10, 240, 600), QRect(756, 10, 240, 600)}, 230,
         400, 1001, false},
        {"just wide enough", QSize(760, 620), false,
         {QRect(5, 10, 180, 600), QRect(195, 10, 180, 600), QRect(385, 10, 180, 600), QRect(575, 10, 180, 600)}, 170,
         304, 760, false},
        {"beside the add pane: the columns keep their width and scroll", QSize(1000, 620), true,
         {QRect(5, 10, 180, 588), QRect(195, 10, 180, 588), QRect(385, 10, 180, 588), QRect(575, 10, 180, 588)}, 170,
         400, 760, true},
        {"wide enough beside the add pane", QSize(1400, 620), true,
         {QRect(5, 10, 200, 600), QRect(215, 10, 200, 600), QRect(425, 10, 200, 600), QRect(635, 10, 200, 600)}, 190,
         560, 840, false},
        {"a board too small for its margins", QSize(20, 10), false,
         {QRect(5, 10, 180, 1), QRect(195, 10, 180, 1), QRect(385, 10, 180, 1), QRect(575, 10, 180, 1)}, 170, 8, 760,
         true},
    };
    for (const BoardCase& c : cases) {
        SCOPED_TRACE(c.what);
        const TaskBoardGeometry geometry(c.board, c.besideAddPane, 12);
        // A row must list as many frames as there are columns, since the index is not checked.
        for (int i = 0; i < TaskBoardColumns::count; ++i)
            EXPECT_EQ(geometry.columnFrame(i), c.columns[i]) << "column " << i;
        EXPECT_EQ(geometry.cardWidth(), c.cardWidth);
        EXPECT_EQ(geometry.addPaneWidth(), c.addPaneWidth);
        EXPECT_EQ(geometry.contentWidth(), c.contentWidth);
        EXPECT_EQ(geometry.scrolls(), c.scrolls);
    }
}

TEST(TaskBoardColumns, WithoutCardsNoColumnHasACardAndAnUnknownNameHasNoTasks)
{
    TaskBoardColumns columns;
    for (const QString& name : TaskBoardColumns::names()) {
        // A column without a card gives an empty string here but no value from cardIdOf, so the
        // two are not interchangeable.
        EXPECT_EQ(columns.cardIdForColumn(name), QString());
        EXPECT_EQ(columns.cardIdOf(name), std::nullopt);
        // Asserted, because the next line dereferences the list.
        ASSERT_TRUE(columns.tasksInColumn(name).has_value());
        EXPECT_TRUE(columns.tasksInColumn(name)->isEmpty());
    }
    EXPECT_EQ(columns.cardIdOf(std::nullopt), std::nullopt);
    EXPECT_EQ(columns.cardIdOf(QStringLiteral("Someday")), std::nullopt);
    EXPECT_FALSE(columns.tasksInColumn(QStringLiteral("Someday")).has_value());
}

} // namespace
