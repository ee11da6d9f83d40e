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
    int addPaneWidth;
};

TEST(TaskBoardGeometry, ColumnsShareTheWidthTheAddPaneLeaves)
{
    const BoardCase cases[] = {
        {"full width", QSize(1000, 620), false,
         {QRect(5, 10, 240, 600), QRect(255, 10, 240, 600), QRect(505, 10, 240, 600), QRect(755, 10, 240, 600)}, 230,
         400},
        {"beside the add pane", QSize(1000, 620), true,
         {QRect(5, 10, 140, 600), QRect(155, 10, 140, 600), QRect(305, 10, 140, 600), QRect(455, 10, 140, 600)}, 130,
         400},
        {"a width that does not divide by four", QSize(1001, 620), false,
         {QRect(5, 10, 240, 600), QRect(255, 10, 240, 600), QRect(506, 10, 240, 600), QRect(756, 10, 240, 600)}, 230,
         400},
        {"a board too small for its margins", QSize(20, 10), false,
         {QRect(5, 10, 1, 1), QRect(10, 10, 1, 1), QRect(15, 10, 1, 1), QRect(20, 10, 1, 1)}, 1, 8},
    };
    for (const BoardCase& c : cases) {
        SCOPED_TRACE(c.what);
        const TaskBoardGeometry geometry(c.board, c.besideAddPane);
        for (int i = 0; i < TaskBoardColumns::count; ++i)
            EXPECT_EQ(geometry.columnFrame(i), c.columns[i]) << "column " << i;
        EXPECT_EQ(geometry.cardWidth(), c.cardWidth);
        EXPECT_EQ(geometry.addPaneWidth(), c.addPaneWidth);
    }
}

TEST(TaskBoardColumns, WithoutCardsNoColumnHasACardAndAnUnknownNameHasNoTasks)
{
    TaskBoardColumns columns;
    for (const QString& name : TaskBoardColumns::names()) {
        EXPECT_EQ(columns.cardIdForColumn(name), QString());
        EXPECT_EQ(columns.cardIdOf(name), std::nullopt);
        ASSERT_TRUE(columns.tasksInColumn(name).has_value());
        EXPECT_TRUE(columns.tasksInColumn(name)->isEmpty());
    }
    EXPECT_EQ(columns.cardIdOf(std::nullopt), std::nullopt);
    EXPECT_EQ(columns.cardIdOf(QStringLiteral("Someday")), std::nullopt);
    EXPECT_FALSE(columns.tasksInColumn(QStringLiteral("Someday")).has_value());
}

} // namespace
