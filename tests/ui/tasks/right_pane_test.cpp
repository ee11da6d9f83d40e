/*
 * Drives a real RightPaneView, the pane with a task list, a four-column board and an add pane, and
 * checks geometry, texts, focus and stored values. A test fills the fixture's store, makes a pane,
 * shows a project in it and then clicks, presses keys, resizes or writes to the store again.
 * Reloads after a commit, the opening of a clicked task and the onboarding boxes arrive later
 * through the event loop, so the tests run that loop or wait for a condition before checking them.
 * User defaults, the theme, the notification centre and the pomodoro timer are shared by the whole
 * process, so guide flags and the theme are set before the pane is made.
 */
#include "TasksTestSupport.h"
#include "support/AccessibilityChecks.h"

#include "platform/NotificationCenter.h"
#include "services/NotificationNames.h"
#include "services/Theme.h"
#include "ui/kit/BorderButton.h"
#include "ui/kit/EnterTextField.h"
#include "ui/kit/FocusRing.h"
#include "ui/kit/TabNavigableTextView.h"
#include "ui/tasks/KanbanColumnView.h"
#include "ui/tasks/KanbanTaskCollectionViewItem.h"
#include "services/PomodoroTimerManager.h"
#include "ui/tasks/RightPaneView.h"
#include "ui/tasks/TaskBoardView.h"
#include "ui/tasks/TaskItemParts.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>

namespace {

using taskstest::TasksFixture;
using taskstest::expectGuideRed;

// Adds one empty project and a few helpers to the tasks fixture. Tests own their panes through a
// unique_ptr, so a pane is gone before the fixture is torn down.
class RightPaneTest : public TasksFixture
{
protected:
    void SetUp() override
    {
        // The base goes first, because makeProject belongs to it and works on what it has set up.
        TasksFixture::SetUp();
        project = makeProject("Work");
    }

    // Returns a visible pane that shows no project yet. The size is set before show(), so the
    // first layout already has it, and processEvents delivers the pending show and resize events
    // before a test reads geometry.
    std::unique_ptr<RightPaneView> makePane(int width = 1000, int height = 700)
    {
        auto pane = std::make_unique<RightPaneView>();
        pane->resize(width, height);
        pane->show();
        QApplication::processEvents();
        return pane;
    }

    // Shows the project and then runs the event loop for 20 ms, so that work the pane puts off
    // until after showProject is done when the test goes on.
    void show(RightPaneView& pane, const QMProject& p)
    {
        pane.showProject(p);
        testsupport::processEventsFor(20);
    }

    // A task of the project in the column named.
    QMTask inColumn(const QString& name, const QString& column)
    {
        // The value from makeTask predates the move to the column, so the task is read back from
        // the store and carries the new card_id. The project must have a card record of that name,
        // since its id is dereferenced unchecked.
        const QMTask task = makeTask(project, name);
        manager().updateTaskCard(*task.oldId, *card(project, column)->oldId);
        return *storedTask(*task.oldId);
    }

    // Gives the widget's frame in the ancestor's coordinates, scrolling included, where geometry()
    // would be relative to the direct parent.
    static QRect frameIn(QWidget* w, QWidget* ancestor) { return QRect(w->mapTo(ancestor, QPoint(0, 0)), w->size()); }

    QMProject project;
};

// Covers the header before and after a project is shown. The horizontal checks go from right to
// left, because the switch, its label and the button are placed from the right edge and the
// progress box takes what is left.
TEST_F(RightPaneTest, HeaderShowsTodaysProgressAndTheButtonAfterTheFirstReload)
{
    auto pane = makePane();
    EXPECT_EQ(pane->firstRowView()->geometry(), QRect(0, 8, 1000, 50));
    EXPECT_TRUE(pane->addNewTaskButton()->isHidden()) << "hidden until the first reload";
    EXPECT_EQ(pane->completedLabel()->text(), "Completed: 0/10") << "target 10 without settings";

    // Only the first setting gets a value here: 8, the target that later stands after the slash.
    manager().createDefaultSettingsIfNeeded();
    manager().updateIntervalSettings(8, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    // The three intervals belong to three different tasks, so the count has to run across tasks.
    for (int i = 0; i < 3; ++i)
        manager().addInterval(makeTask(project, "t"), 25, 0);
    // The label is read straight after the post with no event loop in between, so the pane has to
    // update it synchronously.
    platform::NotificationCenter::defaultCenter().post(NotificationNames::intervalAdded);
    EXPECT_EQ(pane->completedLabel()->text(), "Completed: 3/8");

    show(*pane, project);
    EXPECT_FALSE(pane->addNewTaskButton()->isHidden());
    const QRect button = pane->addNewTaskButton()->geometry();
    EXPECT_EQ(button.size(), QSize(200, 40));
    // The button is 40 high and centred in the 50 high row, which puts its top at 5.
    EXPECT_EQ(button.top(), (50 - 40) / 2);
    // QRect::right() is the last pixel inside, hence the + 1 for the true edge. The switch ends at
    // 990, its label 5 before the switch begins, and the button 10 before the label begins.
    EXPECT_EQ(pane->viewModeSwitch()->geometry().right() + 1, 1000 - 10);
    EXPECT_EQ(pane->viewModeSwitchLabel()->geometry().right() + 1, pane->viewModeSwitch()->x() - 5);
    EXPECT_EQ(button.right() + 1, pane->viewModeSwitchLabel()->x() - 10);
    const QRect box = pane->todayCompletedView()->geometry();
    EXPECT_EQ(box.left(), 10);
    EXPECT_EQ(box.height(), 40);
    // The box depends on the room left, so only a gap of at least 20 to the button is required,
    // not an exact width.
    EXPECT_LE(box.right() + 1, button.left() - 20);
    EXPECT_EQ(pane->todayLabel()->x(), 20);
    EXPECT_EQ(pane->completedLabel()->geometry().right() + 1, box.width() - 20);
    EXPECT_EQ(pane->todayLabel()->text(), "Today");
    EXPECT_EQ(pane->viewModeSwitchLabel()->text(), "Kanban");
    EXPECT_EQ(pane->todayLabel()->font().pixelSize(), 18);
}

// The pane is made before the synced store opens (a start while signed in) and
// lives on through a sign-out: each store that comes into use is counted afresh.
TEST_F(RightPaneTest, TheCountFollowsTheStoreInUse)
{
    // One interval is stored before the pane exists, so the first text proves that the count is
    // made at construction and not only on a notification.
    manager().addInterval(makeTask(project, "here"), 25, 0);
    auto pane = makePane();
    EXPECT_EQ(pane->completedLabel()->text(), "Completed: 1/10");

    const auto synced = openOther("synced.realm");
    // Swapping the manager's store comes before makeProject, so the new project, its tasks and the
    // four intervals go into the synced store.
    manager().realm = synced;
    const QMProject elsewhere = makeProject("Synced");
    for (int i = 0; i < 4; ++i)
        manager().addInterval(makeTask(elsewhere, "there"), 25, 0);
    auto& center = platform::NotificationCenter::defaultCenter();
    center.post(NotificationNames::connectedToCloudRealm);
    EXPECT_EQ(pane->completedLabel()->text(), "Completed: 4/10");

    // Back on the first store the count must be 1 again. A pane that added up both stores would
    // show 5.
    manager().realm = store;
    center.post(NotificationNames::localRealmInitializationCompleted);
    EXPECT_EQ(pane->completedLabel()->text(), "Completed: 1/10");
    // The second store is closed only after the manager has been pointed back at the first.
    synced->close();
}

// Checks the row arithmetic of the list, first over the full width and then beside the add pane.
TEST_F(RightPaneTest, ListRowsFillTheWidthAndTheAddPaneTakesFourTenths)
{
    for (int i = 0; i < 3; ++i)
        makeTask(project, "Task " + QString::number(i));
    auto pane = makePane(1000, 600);
    show(*pane, project);
    // The second row starts at 68, which is the header's 8 + 50 and a gap of 10, and takes the
    // remaining 600 - 68 = 532.
    EXPECT_EQ(pane->secondRowView()->geometry(), QRect(0, 68, 1000, 532));
    TaskCollectionView* list = pane->taskCollectionView();
    EXPECT_EQ(list->geometry(), QRect(0, 0, 1000, 532));
    ASSERT_EQ(list->numberOfItems(), 3);
    EXPECT_EQ(list->itemSize(), QSize(1000 - 15, 40));
    // A row starts 10 from the left and is 15 narrower than the list, so it ends at 995 and leaves
    // 5 free on the right.
    EXPECT_EQ(list->itemFrame(0), QRect(10, 5, 985, 40));
    EXPECT_EQ(list->itemFrame(1).top(), 5 + 40 + 5);
    const auto rows = list->visibleItems();
    ASSERT_EQ(rows.size(), 3);
    // The expected names come from the pane's own task list, so the check is that row i shows task
    // i, whatever the sort order is.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(static_cast<TaskCollectionViewItem*>(rows[i])->projectNameTextField()->text(), pane->tasks()[i].name);

    pane->addNewTaskButton()->click();
    QApplication::processEvents();
    EXPECT_TRUE(pane->addPaneView()->isVisible());
    EXPECT_TRUE(pane->addPaneView()->taskNameTextField()->hasFocus()) << "typing goes to the name at once";
    // Four tenths of 1000 is 400. With 5 kept free on the right, the add pane starts at 595.
    EXPECT_EQ(pane->addPaneView()->geometry(), QRect(1000 - 5 - 400, 0, 400, 532));
    // The list gives way and ends 10 before the add pane, at 585, so its rows become 585 - 15 =
    // 570 wide.
    EXPECT_EQ(list->geometry().right() + 1, pane->addPaneView()->x() - 10);
    EXPECT_EQ(list->itemSize().width(), list->width() - 15);

    // Never below 1.
    pane->resize(3, 600);
    // At this size the list's width less 15 would be negative, so the item width needs a floor.
    EXPECT_GE(list->itemSize().width(), 1);
}

// Follows the column layout from a wide board to a narrow one that scrolls, then the look-up of
// columns by point, and last the sizes too small for any layout.
TEST_F(RightPaneTest, BoardColumnsOfAThousandPointsWithAndWithoutTheAddPane)
{
    inColumn("a", "To Do");
    auto pane = makePane(1000, 600);
    show(*pane, project);
    pane->viewModeSwitch()->click();
    QApplication::processEvents();
    ASSERT_TRUE(pane->isKanbanMode());
    EXPECT_TRUE(pane->taskCollectionView()->isHidden());
    ASSERT_EQ(pane->kanbanView()->width(), 1000);
    auto columns = pane->columnViews();
    ASSERT_EQ(columns.size(), 4);
    // A quarter of 1000 is 250. A column sits 5 inside its quarter and is 10 narrower, so it is
    // 240 wide and starts at 5, 255, 505 and 755; the cards lose another 10 and are 230 wide.
    const int xs[] = {5, 255, 505, 755};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(columns[i]->geometry(), QRect(xs[i], 10, 240, 532 - 20)) << i;
        EXPECT_EQ(columns[i]->collectionView()->itemSize(), QSize(230, 50));
        // The column's name is also attached to its collection view, apart from the visible title,
        // and both have to agree with columnNames() in order.
        EXPECT_EQ(Theme::kanbanColumnName(columns[i]->collectionView()), RightPaneView::columnNames()[i]);
        EXPECT_EQ(columns[i]->titleLabel()->text(), RightPaneView::columnNames()[i]);
        EXPECT_EQ(columns[i]->titleLabel()->geometry().topLeft(), QPoint(10, 10));
        EXPECT_TRUE(columns[i]->titleLabel()->font().bold());
        EXPECT_EQ(columns[i]->titleLabel()->palette().color(QPalette::WindowText).name(), "#707070");
    }
    EXPECT_EQ(pane->taskCollectionView()->numberOfItems(), 0) << "the list reports no rows on the board";

    // Opening the add pane lays the board out again, so the columns are fetched anew below instead
    // of relying on the old pointers.
    pane->addNewTaskButton()->click();
    QApplication::processEvents();
    columns = pane->columnViews();
    // A quarter of the 600 left would be too narrow: the columns keep their
    // width and the board scrolls sideways in the 600.
    const int narrow[] = {5, 195, 385, 575};
    // The starts are 190 apart: 180 for the column and 10 between two columns.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(columns[i]->geometry().x(), narrow[i]);
        EXPECT_EQ(columns[i]->width(), 180);
        EXPECT_EQ(columns[i]->collectionView()->itemSize(), QSize(170, 50));
    }
    // On the board the add pane reaches the right edge, from 600 to 1000. Beside the list it stops
    // 5 short.
    EXPECT_EQ(pane->addPaneView()->geometry(), QRect(600, 0, 400, 532));
    auto* board = static_cast<TaskBoardView*>(pane->kanbanView());
    QScrollArea* scroller = board->scrollArea();
    EXPECT_EQ(scroller->geometry(), QRect(0, 0, 600, 532));
    ASSERT_TRUE(scroller->horizontalScrollBar()->isVisible());
    // Four columns at a pitch of 190 need 760, and 600 are in sight, so 160 remain to scroll.
    EXPECT_EQ(scroller->horizontalScrollBar()->maximum(), 160);

    // Scrolled to its end, a drop reads the columns where they are in sight.
    scroller->horizontalScrollBar()->setValue(160);
    QApplication::processEvents();
    const QRect done = frameIn(columns[3], board);
    // The last column starts at 575 in the scrolled content, and 575 - 160 = 415 is where it
    // appears on the board.
    EXPECT_EQ(done.x(), 415);
    EXPECT_EQ(board->columnCollectionViewAtPoint(done.center()), columns[3]->collectionView());
    // Point x 100 plus the 160 scrolled away is 260 in the content. That falls in column 1, which
    // runs from 195 to 375, while without the scroll offset it would hit column 0.
    EXPECT_EQ(board->columnCollectionViewAtPoint(QPoint(100, 200)), columns[1]->collectionView());
    EXPECT_EQ(board->columnCollectionViewAtPoint(QPoint(700, 200)), nullptr) << "under the add pane";
    {
        // The look-up prints what it searched: the board, the width a quarter
        // of it gives, and each column's frame in sight.
        platform::Console::Capture console;
        board->columnCollectionViewAtPoint(QPoint(100, 200));
        // The board's frame in the printed line keeps its full width of 1000, although the columns
        // scroll in just 600 of it.
        const QString boardFrame = QStringLiteral("(%1, %2, 1000, 532)").arg(board->x()).arg(board->y());
        const int height = columns[1]->height(); // above the sideways scroll bar
        // The printed 250 is 1000 / 4, not the 180 the columns really have. Column 0 starts at 5 -
        // 160 = -155 and ends at 25, so its frame is cut to the 25 in sight; column 1 starts at
        // 195 - 160 = 35. The search stops at the first hit, so columns 2 and 3 are not printed.
        EXPECT_EQ(console.lines(), (QStringList{"Searching for collection view at point: (100, 200)",
                                                "kanbanView frame: " + boardFrame, "Calculated column width: 250",
                                                QStringLiteral("Subview 0 frame: (0, 10, 25, %1)").arg(height),
                                                QStringLiteral("Subview 1 frame: (35, 10, 180, %1)").arg(height),
                                                "Found collection view in subview 1"}));
    }
    // Drop frames have to be cut to the 600 in sight, or a card dropped on the add pane could land
    // in a column hidden beneath it. A column scrolled out completely may have an empty frame.
    for (const TaskDrop::Column& column : board->dropColumns())
        EXPECT_TRUE(QRect(0, 0, 600, 532).contains(column.frame) || column.frame.isEmpty());

    // Tiny or unlaid-out boards never get negative sizes.
    pane->resize(20, 600);
    QApplication::processEvents();
    for (KanbanColumnView* c : pane->columnViews()) {
        EXPECT_GE(c->width(), 1);
        EXPECT_GE(c->collectionView()->itemSize().width(), 1);
    }
    // This pane is never resized or shown, so the board is built before any layout has given it a
    // useful width.
    RightPaneView unlaid;
    unlaid.buildKanbanBoard(false);
    for (KanbanColumnView* c : unlaid.columnViews())
        EXPECT_GE(c->width(), 1);
}

// Selection is deferred so that a press that turns into a drag does not also open the task. The
// test plays both outcomes.
TEST_F(RightPaneTest, ClickOpensTheClickedTaskAfterATenthAndADragStartCancelsIt)
{
    const QMTask first = makeTask(project, "First");
    const QMTask second = makeTask(project, "Second");
    auto pane = makePane();
    show(*pane, project);
    // Capturing starts after the project is shown, so the lines checked come from the selection.
    platform::Console::Capture console;
    pane->handleTaskSelection(pane->taskCollectionView(), 1);
    // The index path is section 0, item 1. The row is deselected at once, before the task opens.
    EXPECT_TRUE(console.contains("didSelectItemsAt called with indexPaths: [[0, 1]]"));
    EXPECT_TRUE(console.contains("Deselecting items at indexPaths: [[0, 1]]"));
    // Nothing has run the event loop since the selection, so the add pane must still be hidden;
    // opening comes from a timer.
    EXPECT_TRUE(pane->addPaneView()->isHidden());
    ASSERT_TRUE(testsupport::waitUntil([&] { return pane->addPaneView()->isVisible(); }, 1000));
    // The id is taken from the pane's list at index 1, so the test does not depend on which of the
    // two tasks is sorted there.
    const auto opened = pane->tasks()[1].oldId;
    EXPECT_EQ(pane->addPaneView()->task()->oldId, opened);
    testsupport::processEventsFor(10);
    EXPECT_EQ(pane->addPaneView()->titleLabel()->text(), "Edit task");

    pane->handleTaskSelection(pane->taskCollectionView(), 0);
    // The drag starts while the selection of row 0 is still waiting, and must drop it immediately.
    pane->itemDragWillBegin(pane->taskCollectionView(), 0, QPoint());
    EXPECT_FALSE(pane->isSelectionPending());
    // 200 ms is well past the delay, so an opening that had not been cancelled would have replaced
    // the task by now.
    testsupport::processEventsFor(200);
    EXPECT_EQ(pane->addPaneView()->task()->oldId, opened);

    // Past the end opens nothing.
    pane->handleTaskSelection(pane->taskCollectionView(), 7);
    // With two rows, index 7 has no task, so not even the timer may be started.
    EXPECT_FALSE(pane->isSelectionPending());
    Q_UNUSED(first);
    Q_UNUSED(second);
}

TEST_F(RightPaneTest, EveryWayOfFlippingTheSwitchShowsTheBoardOrTheList)
{
    makeTask(project, "First");
    auto pane = makePane();
    show(*pane, project);
    // The switch is worked twice for each way, to the board and back, so the next way starts from
    // the list again.
    for (const testsupport::Way way : testsupport::allWays) {
        SCOPED_TRACE(testsupport::wayName(way));
        ASSERT_TRUE(testsupport::actOn(pane->viewModeSwitch(), way));
        EXPECT_TRUE(pane->isKanbanMode());
        EXPECT_TRUE(pane->kanbanView()->isVisible());
        EXPECT_FALSE(pane->taskCollectionView()->isVisible());
        ASSERT_TRUE(testsupport::actOn(pane->viewModeSwitch(), way));
        EXPECT_FALSE(pane->isKanbanMode());
        EXPECT_TRUE(pane->taskCollectionView()->isVisible());
    }
}

// Looks for the focus ring by pixel colour, because having the focus does not prove that it can be
// seen.
TEST_F(RightPaneTest, AddNewTaskShowsTheKeyboardOnItInBothThemes)
{
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        setDark(dark);
        auto pane = makePane();
        show(*pane, project);
        QPushButton* button = pane->addNewTaskButton();
        // The left edge at half height, in the button's own coordinates, is a place where the ring
        // runs and no text does.
        const QPoint edge(0, button->height() / 2);
        // The same pixel is read without focus first. If it had the ring's colour anyway, the
        // check after setFocus would prove nothing.
        EXPECT_NE(button->grab().toImage().pixelColor(edge).name(), FocusRing::color().name());
        button->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(button->hasFocus());
        const QImage picture = testsupport::render(pane.get(), dark ? "add_new_task_focus_dark" : "add_new_task_focus_light");
        // The picture shows the whole pane, so the point is mapped from the button to the pane
        // before it is read.
        EXPECT_EQ(picture.pixelColor(button->mapTo(pane.get(), edge)).name(), FocusRing::color().name());
        EXPECT_TRUE(testsupport::visibleTexts(pane.get()).contains("ADD NEW TASK"));
    }
    // The theme outlives the pane, so it is put back to light for whatever runs next.
    setDark(false);
}

TEST_F(RightPaneTest, TheKeyboardWalksTheRowsAndOpensOneForEditing)
{
    for (int i = 0; i < 30; ++i)
        makeTask(project, QString("Task %1").arg(i));
    auto pane = makePane(1000, 400);
    show(*pane, project);
    TaskCollectionView* list = pane->taskCollectionView();
    // If all 30 rows fitted, the walk down would never need to scroll and the test would lose its
    // point.
    ASSERT_LT(list->visibleItems().size(), 30) << "the list scrolls";

    // Down from the first row reaches the last task, the list scrolling along.
    list->itemForIndex(0)->setFocus(Qt::TabFocusReason);
    // From row 0 it takes 29 presses to reach row 29. The other 11 must leave the focus there and
    // neither wrap round nor leave the list. The key goes to whichever row has the focus at that
    // moment, since it moves with each step.
    for (int i = 0; i < 40; ++i)
        QTest::keyClick(pane->focusWidget(), Qt::Key_Down);
    auto* focused = qobject_cast<TaskCollectionViewItem*>(pane->focusWidget());
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(list->indexOfItem(focused), 29);
    EXPECT_EQ(focused->accessibleName(), "Task 29");
    QTest::keyClick(focused, Qt::Key_Up);
    focused = qobject_cast<TaskCollectionViewItem*>(pane->focusWidget());
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(focused->accessibleName(), "Task 28");
    testsupport::render(pane.get(), "task_row_focus");

    // Return opens it in the add pane, ready for its name.
    QTest::keyClick(focused, Qt::Key_Return);
    // Return takes the same deferred way as a click, so the pane is waited for.
    ASSERT_TRUE(testsupport::waitUntil([&] { return pane->addPaneView()->isVisible(); }, 1000));
    EXPECT_EQ(pane->addPaneView()->task()->name, "Task 28");
    EXPECT_TRUE(pane->addPaneView()->taskNameTextField()->hasFocus());
}

// Guards against mixing up an index within a column with an index within the project.
TEST_F(RightPaneTest, ClickingTheFifthCardOfDoingOpensTheFifthTaskOfDoing)
{
    // These three tasks come first in the project. If index 4 were applied to the project's tasks
    // in creation order, it would give "doing 1" instead of "doing 4".
    for (int i = 0; i < 3; ++i)
        inColumn("todo " + QString::number(i), "To Do");
    QStringList doing;
    for (int i = 0; i < 6; ++i)
        doing.append(inColumn("doing " + QString::number(i), "Doing").name.value());
    auto pane = makePane(1000, 700);
    show(*pane, project);
    pane->viewModeSwitch()->click();
    QApplication::processEvents();
    // Columns run To Do, Next Action, Doing, Done, so Doing has index 2.
    TaskCollectionView* column = pane->columnViews()[2]->collectionView();
    ASSERT_EQ(column->numberOfItems(), 6);
    auto* fifth = qobject_cast<KanbanTaskCollectionViewItem*>(column->itemForIndex(4));
    ASSERT_NE(fifth, nullptr);
    EXPECT_EQ(fifth->projectNameTextField()->text(), doing[4]);
    EXPECT_EQ(fifth->columnStatus(), "Doing");
    // The play button belongs to cards in "Doing", so it has to be there on this one.
    EXPECT_FALSE(fifth->playIntervalButton()->isHidden());
    QTest::mouseClick(fifth, Qt::LeftButton, {}, QPoint(150, 25));
    ASSERT_TRUE(testsupport::waitUntil([&] { return pane->addPaneView()->isVisible(); }, 1000));
    EXPECT_EQ(pane->addPaneView()->task()->name, doing[4]);
}

// A reload or a resize lays the content out again, but the add pane holds input not yet saved and
// must come through as the same form with the same text.
TEST_F(RightPaneTest, RebuildsKeepAnOpenAddPaneThroughSyncedChangesAndResizes)
{
    for (bool kanban : {true, false}) {
        auto pane = makePane(1000, 600);
        show(*pane, project);
        if (kanban)
            pane->viewModeSwitch()->click();
        pane->addNewTaskButton()->click();
        testsupport::processEventsFor(10);
        // The text is not saved anywhere, so a form made anew or refilled from the store would
        // lose it.
        pane->addPaneView()->taskNameTextField()->setText("half typed");

        makeTask(project, "synced"); // a commit the pane observes
        testsupport::processEventsFor(50);
        pane->resize(900, 650);
        testsupport::processEventsFor(20);
        EXPECT_TRUE(pane->addPaneView()->isVisible()) << kanban;
        EXPECT_EQ(pane->addPaneView()->taskNameTextField()->text(), "half typed");
        if (kanban) {
            // At 900 the add pane takes 360 and leaves 540, a quarter of which is only 135. The
            // second column therefore starts 5 after the minimum width, which counts the gap of 10
            // between columns.
            EXPECT_EQ(pane->columnViews()[1]->x(), TaskBoardGeometry::minimumColumnWidth + 5) << "too narrow: scrolls";
            EXPECT_EQ(pane->addPaneView()->width(), 360);
        }
        // Only the switch, a shown project, Cancel and closeAddPaneView close it.
        pane->viewModeSwitch()->click();
        // The first round flips from the board to the list, the second from the list to the board,
        // so closing is checked in both directions.
        EXPECT_TRUE(pane->addPaneView()->isHidden());
    }
}

// A rebuild that itself caused another layout or reload would go on for ever; this test watches
// for such a loop.
TEST_F(RightPaneTest, AnIdleBoardRebuildsNothing)
{
    inColumn("a", "Doing");
    auto pane = makePane(1000, 600);
    show(*pane, project);
    pane->viewModeSwitch()->click();
    testsupport::processEventsFor(50);
    // The first 50 ms let the switch to the board settle. Capturing starts after that, so a line
    // printed in the next 300 ms comes from work nobody asked for.
    platform::Console::Capture console;
    testsupport::processEventsFor(300);
    EXPECT_TRUE(console.lines().isEmpty()) << console.lines().join("\n").toStdString();
}

// The add pane is made by the first thing that needs it: showing projects,
// switching modes, resizing and showing no project make none. Whatever makes it
// finds the shown project in it, and later openings reuse it.
TEST_F(RightPaneTest, TheAddPaneIsMadeWhenFirstNeededAndKnowsTheShownProject)
{
    makeTask(project, "first");
    const QMProject other = makeProject("Other");
    // One way of needing the add pane: the mode to start from, the action, and whether the add
    // pane is visible afterwards.
    struct Case
    {
        const char* what;
        bool board;
        std::function<void(RightPaneView&)> open;
        // False for the bare accessor, which makes the add pane but must not open it.
        bool shown;
    };
    const Case cases[] = {
        {"ADD NEW TASK", false, [](RightPaneView& p) { p.addNewTaskButton()->click(); }, true},
        {"ADD NEW TASK on the board", true, [](RightPaneView& p) { p.addNewTaskButton()->click(); }, true},
        {"a row", false, [](RightPaneView& p) { p.handleTaskSelection(p.taskCollectionView(), 0); }, true},
        {"openAddPaneView", false, [](RightPaneView& p) { p.openAddPaneView(); }, true},
        {"the accessor", false, [](RightPaneView& p) { p.addPaneView(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto pane = makePane();
        // Another project and then no project are shown before the right one, so an add pane made
        // late must take the project shown now and not an earlier one.
        show(*pane, other);
        pane->showNoProject();
        show(*pane, project);
        pane->viewModeSwitch()->click();
        // The second click returns to the list, so cases that start there have been through both
        // modes as well.
        if (!c.board)
            pane->viewModeSwitch()->click();
        pane->resize(900, 650);
        // Closing an add pane that was never made must do nothing, and in particular must not make
        // one.
        pane->closeAddPaneView();
        testsupport::processEventsFor(20);
        // Looks among the children, because asking through addPaneView() would make the add pane
        // and spoil the check.
        EXPECT_EQ(pane->findChild<AddEditTaskView*>(), nullptr);

        c.open(*pane);
        // 200 ms outlasts the delay before a selected row opens its task, so one wait serves all
        // the cases.
        testsupport::processEventsFor(200);
        const auto made = pane->findChildren<AddEditTaskView*>();
        ASSERT_EQ(made.size(), 1);
        AddEditTaskView* addPane = made.first();
        EXPECT_EQ(pane->addPaneView(), addPane);
        EXPECT_EQ(addPane->isVisible(), c.shown);
        ASSERT_TRUE(addPane->project().has_value());
        EXPECT_EQ(addPane->project()->oldId, project.oldId);
        if (c.shown)
            EXPECT_TRUE(addPane->taskNameTextField()->hasFocus());

        // Closing only hides the add pane. The next click has to bring back the same object, so
        // there is still exactly one child of its type.
        addPane->closeButtonClicked();
        pane->addNewTaskButton()->click();
        EXPECT_TRUE(addPane->isVisible());
        EXPECT_EQ(pane->findChildren<AddEditTaskView*>().size(), 1);
    }
}

// A pane made late takes the place in the tab order it had when it was made with
// the page: right after the list, before the board's cards made before it.
TEST_F(RightPaneTest, TabGoesFromTheListIntoTheAddPaneAndOnToTheBoard)
{
    inColumn("First card", "To Do");
    auto pane = makePane();
    show(*pane, project);
    pane->viewModeSwitch()->click();
    // Made only now, after the board's cards. Qt puts new widgets at the end of the focus chain,
    // so the pane has to move the add pane to its place explicitly.
    pane->addNewTaskButton()->click();
    testsupport::processEventsFor(20);
    AddEditTaskView* addPane = pane->addPaneView();

    QList<QWidget*> stops; // after the list, in tab order (Tab passes hidden widgets by)
    // The focus chain is a ring, so the walk ends when it comes back to the pane itself.
    for (QWidget* w = pane->taskCollectionView()->nextInFocusChain(); w != pane.get(); w = w->nextInFocusChain()) {
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisible())
            stops.append(w);
    }
    ASSERT_FALSE(stops.isEmpty());
    EXPECT_TRUE(addPane->isAncestorOf(stops.first()));
    qsizetype lastInPane = 0;
    // No break here: the last match counts, which gives the end of the add pane's stretch of
    // stops.
    for (qsizetype i = 0; i < stops.size(); ++i) {
        if (addPane->isAncestorOf(stops[i]))
            lastInPane = i;
    }
    EXPECT_EQ(stops[lastInPane], addPane->cancelButton());
    ASSERT_LT(lastInPane + 1, stops.size());
    // The stop after Cancel is the first card of "To Do", although that card existed before the
    // add pane.
    EXPECT_EQ(stops[lastInPane + 1], pane->columnViews()[0]->collectionView()->itemForIndex(0));
    // The pane's own order is that of its rows.
    const QList<QWidget*> fields{addPane->taskNameTextField(), addPane->estimatedIntervalTextField(),
                                 addPane->changeProjectDropdown(), addPane->noteTextArea(), addPane->saveButton()};
    // Checks the order of the fields only, so other stops may lie between two of them.
    for (qsizetype i = 1; i < fields.size(); ++i)
        EXPECT_LT(stops.indexOf(fields[i - 1]), stops.indexOf(fields[i])) << i;
}

// The observation has to move with the project: changes in the old one must be ignored and changes
// in the new one must arrive.
TEST_F(RightPaneTest, ShowingAnotherProjectClosesThePaneAndMovesTheObservation)
{
    const QMProject other = makeProject("Other");
    auto pane = makePane();
    show(*pane, project);
    pane->addNewTaskButton()->click();
    show(*pane, other);
    EXPECT_TRUE(pane->addPaneView()->isHidden());
    // The hidden add pane already carries the new project, so a task added next goes there.
    EXPECT_EQ(pane->addPaneView()->project()->oldId, other.oldId);
    makeTask(project, "elsewhere");
    testsupport::processEventsFor(50);
    // Were the old observation still running, the pane would have reloaded during the 50 ms.
    EXPECT_TRUE(pane->tasks().isEmpty()) << "the previous project's changes no longer reload";
    makeTask(other, "here");
    // The counterpart to the check before: it shows that the observation is alive and that the
    // quiet was not due to a dead one.
    ASSERT_TRUE(testsupport::waitUntil([&] { return pane->tasks().size() == 1; }, 1000));
}

// Covers the state with nothing to show, reached once by showNoProject and once by a project that
// has no id.
TEST_F(RightPaneTest, ShowingNoProjectEmptiesEverythingAndStopsObserving)
{
    makeTask(project, "one");
    auto pane = makePane();
    show(*pane, project);
    // Opened first, so that showNoProject has a visible add pane to hide and a project in it to
    // clear.
    pane->addNewTaskButton()->click();
    pane->showNoProject();
    EXPECT_FALSE(pane->isObservingTasks());
    EXPECT_TRUE(pane->tasks().isEmpty());
    EXPECT_EQ(pane->taskCollectionView()->numberOfItems(), 0);
    EXPECT_TRUE(pane->addPaneView()->isHidden());
    EXPECT_FALSE(pane->addPaneView()->project().has_value());
    EXPECT_TRUE(pane->addNewTaskButton()->isHidden());
    makeTask(project, "two");
    testsupport::processEventsFor(50);
    EXPECT_TRUE(pane->tasks().isEmpty());

    // A project without an id shows an empty pane.
    QMProject unnamed;
    // A default-made project has no oldId, so there is nothing to look tasks up by and no
    // observation may begin.
    pane->showProject(unnamed);
    EXPECT_FALSE(pane->isObservingTasks());
    EXPECT_TRUE(pane->tasks().isEmpty());
}

TEST_F(RightPaneTest, RowsReadTheListTakenAtTheReload)
{
    manager().createDefaultSettingsIfNeeded();
    // With completed tasks hidden, ticking a row makes the list one shorter, which is the case
    // this test is after.
    manager().setBoolSetting("hide_task_completed", true);
    makeTask(project, "older");
    makeTask(project, "newer");
    auto pane = makePane();
    show(*pane, project);
    auto* row = qobject_cast<TaskCollectionViewItem*>(pane->taskCollectionView()->visibleItems().last());
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(row->projectNameTextField()->text(), "newer");
    row->checkboxButton()->click(); // done: hidden at the next reload
    // The tick commits to the store at once, but the pane's list changes only when the commit is
    // observed, so the test waits for it.
    ASSERT_TRUE(testsupport::waitUntil([&] { return pane->tasks().size() == 1; }, 1000));
    // Rows and tasks must shrink together. A row left over would ask for an index the new list no
    // longer has.
    EXPECT_EQ(pane->taskCollectionView()->visibleItems().size(), 1);
    EXPECT_EQ(static_cast<TaskCollectionViewItem*>(pane->taskCollectionView()->visibleItems().first())
                  ->projectNameTextField()->text(),
              "older");
}

// Step two points at the button for adding a task, so its box depends on the flag, on a shown
// button and on a project without tasks.
TEST_F(RightPaneTest, GuideStepTwoOverAnEmptyListUntilTheButtonIsClicked)
{
    platform::UserDefaults::standard().set("isShowingStep2", true);
    platform::Console::Capture console;
    auto pane = makePane();
    // The flag is already on, but the button is still hidden. Waiting 150 ms gives a box shown too
    // early the time to appear.
    testsupport::processEventsFor(150);
    EXPECT_EQ(pane->instructionView(), nullptr) << "no box before the button shows";
    show(*pane, project);
    ASSERT_TRUE(testsupport::waitUntil([&] { return pane->instructionView() != nullptr; }, 1000));
    EXPECT_TRUE(console.contains("showOverlayForAddTask"));
    const QRect button = frameIn(pane->addNewTaskButton(), pane.get());
    // The box hangs below the button: 5 to the right of its left edge, 10 below its bottom edge,
    // 200 by 100.
    EXPECT_EQ(pane->instructionView()->geometry(), QRect(button.left() + 5, button.bottom() + 1 + 10, 200, 100));
    const QStringList texts = testsupport::visibleTexts(pane->instructionView());
    EXPECT_TRUE(texts.contains("Step 2/3:"));
    EXPECT_TRUE(texts.contains("Click here to add a task"));
    EXPECT_TRUE(texts.contains(QString::fromUtf8("↑")));
    EXPECT_TRUE(pane->addNewTaskButton()->styleSheet().contains(OnboardingGuide::red().name()));
    testsupport::render(pane.get(), "task_pane_guide_step2");

    // The click removes the box at once, with no event loop in between.
    pane->addNewTaskButton()->click();
    EXPECT_EQ(pane->instructionView(), nullptr);
    EXPECT_FALSE(pane->shouldDisplayAddTaskOverlay());
    pane->addPaneView()->closeButtonClicked();
    // The project is still empty and the button still shown, so only the pane's own note that the
    // step is over keeps the box away.
    testsupport::processEventsFor(200);
    EXPECT_EQ(pane->instructionView(), nullptr) << "not again in this pane";
}

// A screen reader reads what the pane shows: the completed count by its text
// (what it is as its description), every control by what it does, in the list,
// on the board and in the add pane.
TEST_F(RightPaneTest, AssistiveTechnologyReadsWhatTheListAndTheBoardShow)
{
    // The callback gives the task a due date, so the search for faults also covers a row that has
    // one.
    makeTask(project, "Write quarterly report", [](QMTask& t) { t.due_date = QDateTime::currentDateTime().addDays(2); });
    auto pane = makePane();
    show(*pane, project);
    QAccessibleInterface* completed = QAccessible::queryAccessibleInterface(pane->completedLabel());
    ASSERT_TRUE(completed);
    EXPECT_TRUE(pane->completedLabel()->text().startsWith("Completed: ")) << pane->completedLabel()->text().toStdString();
    EXPECT_EQ(completed->text(QAccessible::Name), pane->completedLabel()->text());
    EXPECT_EQ(completed->text(QAccessible::Description), "Completed intervals today");
    EXPECT_TRUE(testsupport::accessibleNames(pane.get()).contains("Write quarterly report"));
    // Comparing with an empty list, rather than checking its size, makes a failure print the
    // faults found.
    EXPECT_EQ(testsupport::accessibilityFaults(pane.get()), QStringList());

    pane->viewModeSwitch()->click(); // the board
    testsupport::processEventsFor(20);
    EXPECT_EQ(testsupport::accessibilityFaults(pane.get()), QStringList());

    pane->addNewTaskButton()->click();
    testsupport::processEventsFor(20);
    EXPECT_EQ(testsupport::accessibilityFaults(pane.get()), QStringList());
}

// Without a mouse: Tab goes card by card down each column, then to the next
// column, through a "Doing" card's play button; Enter, Space and the card's
// accessible press open its task for editing, as a click does, and the play
// button starts the timer. A card is named by its task's whole name.
TEST_F(RightPaneTest, CardsAreReachedOpenedAndStartedWithoutAMouse)
{
    platform::UserDefaults::standard().set("hasPromptedForNotification", true);
    const QString longName = "Write the report on the quarterly figures for the board";
    inColumn(longName, "To Do");
    inColumn("Call the bank", "To Do");
    inColumn("Plan the week", "Doing");
    inColumn("Tidy the desk", "Done");
    auto pane = makePane(1000, 600);
    show(*pane, project);
    pane->viewModeSwitch()->click();
    testsupport::processEventsFor(20);
    const auto columns = pane->columnViews();
    // Looks the card up by column and index at each call, and gives null when there is no such
    // card.
    const auto cardAt = [&](int column, int index) {
        return qobject_cast<KanbanTaskCollectionViewItem*>(columns[column]->collectionView()->itemForIndex(index));
    };
    KanbanTaskCollectionViewItem* doing = cardAt(2, 0);
    ASSERT_TRUE(cardAt(0, 0) && cardAt(0, 1) && doing && cardAt(3, 0));

    QList<QWidget*> stops; // the board's, in tab order from the switch on
    // Goes once round the ring of focus, from the switch back to the switch, and keeps the visible
    // Tab stops that lie on the board.
    for (QWidget* w = pane->viewModeSwitch()->nextInFocusChain(); w != pane->viewModeSwitch(); w = w->nextInFocusChain()) {
        if (pane->kanbanView()->isAncestorOf(w) && w->isVisible() && (w->focusPolicy() & Qt::TabFocus))
            stops.append(w);
    }
    // "Next Action" is empty and adds no stop. The play button follows directly after its own
    // card, before the next column begins.
    EXPECT_EQ(stops, (QList<QWidget*>{cardAt(0, 0), cardAt(0, 1), doing, doing->playIntervalButton(), cardAt(3, 0)}));

    struct Press
    {
        const char* how;
        std::function<void(KanbanTaskCollectionViewItem*)> press;
    };
    const Press presses[] = {
        {"Enter", [](KanbanTaskCollectionViewItem* card) { QTest::keyClick(card, Qt::Key_Return); }},
        {"Space", [](KanbanTaskCollectionViewItem* card) { QTest::keyClick(card, Qt::Key_Space); }},
        {"accessible press",
         [](KanbanTaskCollectionViewItem* card) {
             QAccessibleInterface* node = QAccessible::queryAccessibleInterface(card);
             // A failed ASSERT leaves only this lambda, not the test; the wait for the add pane
             // after it then fails as well.
             ASSERT_TRUE(node && node->actionInterface());
             node->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
         }},
    };
    // Entry i is the task expected for press i. Two cards are from "To Do" and the third is from
    // "Done", so the presses are not tied to one column.
    const QStringList opened{longName, "Call the bank", "Tidy the desk"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(presses[i].how);
        KanbanTaskCollectionViewItem* card = i < 2 ? cardAt(0, i) : cardAt(3, 0);
        ASSERT_NE(card, nullptr);
        presses[i].press(card);
        ASSERT_TRUE(testsupport::waitUntil([&] { return pane->addPaneView()->isVisible(); }, 1000));
        EXPECT_EQ(pane->addPaneView()->task()->name, opened[i]);
        // Closed before the next round, since otherwise the wait there would be satisfied at once
        // by the add pane still open from this one.
        pane->addPaneView()->closeButtonClicked();
        testsupport::processEventsFor(20);
    }

    QAccessibleInterface* first = QAccessible::queryAccessibleInterface(cardAt(0, 0));
    EXPECT_EQ(first->role(), QAccessible::Button);
    EXPECT_EQ(first->text(QAccessible::Name), longName);
    EXPECT_EQ(cardAt(0, 0)->toolTip(), longName) << "the name is cut on the card";
    EXPECT_EQ(testsupport::accessibilityFaults(pane.get()), QStringList());

    // The key goes to the button inside the card, and must start the timer without also counting
    // as a press on the card.
    QTest::keyClick(cardAt(2, 0)->playIntervalButton(), Qt::Key_Return);
    EXPECT_TRUE(PomodoroTimerManager::shared().isTicking());
    EXPECT_EQ(PomodoroTimerManager::shared().taskName(), "Plan the week");
    EXPECT_TRUE(pane->addPaneView()->isHidden()) << "the play button opens nothing";
}

// Without a mouse a card's task goes to another column: Ctrl and an arrow to
// the column beside, the card's menu (Shift+F10) or assistive technology's
// "Move to" actions to any. Each goes through the drop's decision, so the store
// changes as a drag changes it, and the focus is on the moved task's card after.
TEST_F(RightPaneTest, CardsMoveBetweenColumnsFromTheKeyboardAndByTheirActions)
{
    platform::UserDefaults::standard().set("hasPromptedForNotification", true);
    const QMTask task = inColumn("Call the bank", "To Do");
    inColumn("Plan the week", "To Do");
    inColumn("Tidy the desk", "Done");
    auto pane = makePane(1000, 600);
    show(*pane, project);
    pane->viewModeSwitch()->click();
    testsupport::processEventsFor(20);
    // Keyboard focus in Qt needs an active window, so the pane is made the active one before focus
    // is set and read.
    QApplication::setActiveWindow(pane.get());

    // Reads the store at each call, so it shows what was committed and not what a card displays.
    const auto stored = [&] { return storedTask(*task.oldId)->card_id.value_or("(none)"); };
    const auto cardId = [&](const char* column) { return card(project, column)->oldId.value_or("(none)"); };
    // The card that has the window's focus: it must show the moved task. (The
    // window's, not the application's: closing a menu leaves no active window
    // on the offscreen platform.)
    const auto focusedCard = [&]() -> KanbanTaskCollectionViewItem* {
        auto* card = qobject_cast<KanbanTaskCollectionViewItem*>(pane->focusWidget());
        return card && card->task() && card->task()->oldId == task.oldId ? card : nullptr;
    };
    const auto cardOfTask = [&] { return qobject_cast<KanbanTaskCollectionViewItem*>(pane->columnViews()[0]->collectionView()->itemForIndex(0)); };
    KanbanTaskCollectionViewItem* start = cardOfTask();
    ASSERT_TRUE(start && start->task()->oldId == task.oldId);
    start->setFocus(Qt::TabFocusReason);

    // Ctrl+Right, twice: "Next Action", then "Doing".
    for (const char* column : {"Next Action", "Doing"}) {
        SCOPED_TRACE(column);
        ASSERT_NE(focusedCard(), nullptr);
        // The card is asked for again at each step, because after a move another card widget may
        // show the task.
        QTest::keyClick(focusedCard(), Qt::Key_Right, Qt::ControlModifier);
        // Read straight after the key press, so the move has to be committed synchronously.
        EXPECT_EQ(stored(), cardId(column));
        ASSERT_NE(focusedCard(), nullptr) << "the focus is on the moved card";
        EXPECT_EQ(focusedCard()->columnStatus(), column);
        // The status text alone could be stale, so the card must also sit inside the widget of the
        // column named.
        EXPECT_TRUE(pane->columnViews()[TaskBoardColumns::names().indexOf(column)]->isAncestorOf(focusedCard()));
    }

    testsupport::render(pane.get(), "board_moved_card_focused");

    // In "Doing" the card's actions start an interval too; its menu lists them.
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(focusedCard());
    ASSERT_TRUE(node && node->actionInterface());
    EXPECT_EQ(node->text(QAccessible::Description), "Doing");
    const QStringList actions = node->actionInterface()->actionNames();
    for (const char* name : {"Move to To Do", "Move to Next Action", "Move to Done", "Start interval"})
        EXPECT_TRUE(actions.contains(name)) << name << " in " << actions.join(", ").toStdString();
    // The column the card is in is left out, since moving there would change nothing.
    EXPECT_FALSE(actions.contains("Move to Doing"));
    // "Done" is directly to the right of "Doing", so Ctrl+Right gets there; Shift+F10 is listed
    // because the menu reaches any column.
    EXPECT_EQ(node->actionInterface()->keyBindingsForAction("Move to Done"), (QStringList{"Ctrl+Right", "Shift+F10"}));
    node->actionInterface()->doAction("Start interval");
    EXPECT_TRUE(PomodoroTimerManager::shared().isTicking());
    EXPECT_EQ(PomodoroTimerManager::shared().taskName(), "Call the bank");
    // The timer is shared by the process, so it is stopped here instead of ticking on through the
    // later steps and tests.
    PomodoroTimerManager::shared().stopPomodoroTimer();
    // Starting an interval must leave the card in its column.
    EXPECT_EQ(stored(), cardId("Doing"));

    // Shift+F10 opens the card's menu; the keyboard picks "Move to To Do", its first item.
    QTest::keyClick(focusedCard(), Qt::Key_F10, Qt::ShiftModifier);
    // The key press has returned with the menu still open, so the menu has to be opened without
    // blocking. One run in its own nested event loop would hold the test up here.
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    QStringList items;
    for (QAction* item : menu->actions())
        items << item->text();
    EXPECT_EQ(items, (QStringList{"Move to To Do", "Move to Next Action", "Move to Done", "Start interval"}));
    // Nothing is highlighted when the menu opens, so one Down selects the first item and Return
    // triggers it.
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Return);
    testsupport::processEventsFor(20);
    EXPECT_EQ(stored(), cardId("To Do"));
    ASSERT_NE(focusedCard(), nullptr);
    EXPECT_EQ(focusedCard()->columnStatus(), "To Do");

    // At the board's edge Ctrl+Left does nothing.
    QTest::keyClick(focusedCard(), Qt::Key_Left, Qt::ControlModifier);
    EXPECT_EQ(stored(), cardId("To Do"));
    ASSERT_NE(focusedCard(), nullptr);

    // Assistive technology's action on the focused card; then on one the focus is not on.
    node = QAccessible::queryAccessibleInterface(focusedCard());
    // The node was queried again for this, as the earlier one belongs to the card as it was before
    // the move.
    node->actionInterface()->doAction("Move to Done");
    EXPECT_EQ(stored(), cardId("Done"));
    ASSERT_NE(focusedCard(), nullptr);
    EXPECT_EQ(focusedCard()->columnStatus(), "Done");
    // With the first task gone to "Done", "Plan the week" has moved up to index 0 of "To Do".
    QWidget* other = pane->columnViews()[0]->collectionView()->itemForIndex(0); // "Plan the week"
    ASSERT_NE(other, nullptr);
    // The focus is taken off the board, so that a move which always grabs the focus would show.
    pane->viewModeSwitch()->setFocus(Qt::TabFocusReason);
    QAccessible::queryAccessibleInterface(other)->actionInterface()->doAction("Move to Next Action");
    EXPECT_EQ(pane->tasksInColumn("Next Action")->size(), 1);
    EXPECT_EQ(pane->focusWidget(), pane->viewModeSwitch()) << "the focus stays where it was";
    EXPECT_EQ(testsupport::accessibilityFaults(pane.get()), QStringList());
}

// A column whose card record is missing lists the tasks with the empty
// `card_id`: a task moved there, by the keyboard or a drop, gets it and shows there.
TEST_F(RightPaneTest, ATaskMovedToAColumnWithoutItsCardShowsThere)
{
    const QMTask task = inColumn("Call the bank", "Doing");
    {
        // Picks the one card record by project and name, so the other columns keep theirs. Its
        // removal has to happen inside a write transaction.
        const auto done = store->objects<QMCard>().filter("project_id == %@ AND name == %@", {*project.oldId, QString("Done")});
        store->write([&] { store->remove(done); });
    }
    auto pane = makePane(1000, 600);
    show(*pane, project);
    pane->viewModeSwitch()->click();
    testsupport::processEventsFor(20);
    QApplication::setActiveWindow(pane.get());
    auto* card = qobject_cast<KanbanTaskCollectionViewItem*>(pane->columnViews()[2]->collectionView()->itemForIndex(0));
    ASSERT_NE(card, nullptr);
    card->setFocus(Qt::TabFocusReason);
    // "Done" is the column to the right of "Doing", so one key press aims at the column without a
    // record.
    QTest::keyClick(card, Qt::Key_Right, Qt::ControlModifier);

    EXPECT_EQ(storedTask(*task.oldId)->card_id, QString(""));
    // The column must list the task although there is no record whose id could match.
    ASSERT_EQ(pane->tasksInColumn("Done")->size(), 1);
    auto* moved = qobject_cast<KanbanTaskCollectionViewItem*>(QApplication::focusWidget());
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->task()->oldId, task.oldId);
    EXPECT_EQ(moved->columnStatus(), "Done");
}

// Where the keyboard is shows on the card, and on a "Doing" card's play button,
// in the accent colour in both themes.
TEST_F(RightPaneTest, AFocusedCardAndPlayButtonShowARing)
{
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        setDark(dark);
        // The card stands alone here, without a board or store, so it has to be given its task and
        // column by hand before updateUI.
        KanbanTaskCollectionViewItem card;
        card.resize(230, 50);
        QMTask task;
        task.name = "Plan the week";
        card.setTask(task);
        card.setColumnStatus(QString("Doing"));
        card.updateUI();
        card.show();
        QApplication::setActiveWindow(&card);
        // Renders anew at each call, so it sees the focus as it is at that moment.
        const auto accentAt = [&](QPoint p) {
            const QImage image = testsupport::render(&card, dark ? "kanban_card_focus_dark" : "kanban_card_focus_light");
            // Scales the point in case the picture has more pixels than the card. In a picture 460
            // wide, for a card of 230, point (120, 1) is read at (240, 2).
            const QColor c = image.pixelColor(p * image.width() / card.width());
            const QColor a = Theme::accentColor();
            // Adds up the differences of the three channels and allows less than 90, because
            // smoothed edges blend the accent with the colours around it.
            return qAbs(c.red() - a.red()) + qAbs(c.green() - a.green()) + qAbs(c.blue() - a.blue()) < 90;
        };
        const QPoint edge(120, 1);
        // 3 above the button's top edge, since its ring is drawn outside the button.
        const QPoint besidePlay = card.playIntervalButton()->geometry().topLeft() + QPoint(8, -3);
        EXPECT_FALSE(accentAt(edge));
        card.setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(card.hasFocus());
        EXPECT_TRUE(accentAt(edge));
        // The two rings must exclude each other, or nobody could tell whether Enter opens the task
        // or starts the timer.
        EXPECT_FALSE(accentAt(besidePlay));
        card.playIntervalButton()->setFocus(Qt::TabFocusReason);
        EXPECT_FALSE(accentAt(edge));
        EXPECT_TRUE(accentAt(besidePlay));
    }
}

// Step two needs an empty project and step three one with a task, hence the second project beside
// the fixture's.
TEST_F(RightPaneTest, GuideStepsTwoAndThreeUseTheSystemRedInBothThemes)
{
    const QMProject withTask = makeProject("With a task");
    makeTask(withTask, "one");
    platform::UserDefaults::standard().set("hasPromptedForNotification", true);
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        const QString theme = dark ? "_dark" : "_light";
        setDark(dark);
        // Both flags are written in each round, because the round before ended with step three
        // switched on.
        platform::UserDefaults::standard().set("isShowingStep2", true);
        platform::UserDefaults::standard().set("isShowingStep3", false);
        auto stepTwo = makePane();
        show(*stepTwo, project);
        ASSERT_TRUE(testsupport::waitUntil([&] { return stepTwo->instructionView() != nullptr; }, 1000));
        testsupport::render(stepTwo.get(), "task_pane_guide_step2" + theme);
        expectGuideRed(stepTwo->instructionView(), "guide_step2_box" + theme, true);
        expectGuideRed(stepTwo->addNewTaskButton(), "guide_step2_button" + theme, false);

        platform::UserDefaults::standard().set("isShowingStep2", false);
        platform::UserDefaults::standard().set("isShowingStep3", true);
        auto stepThree = makePane();
        show(*stepThree, withTask);
        ASSERT_TRUE(testsupport::waitUntil([&] { return stepThree->instructionView() != nullptr; }, 1000));
        testsupport::render(stepThree.get(), "task_pane_guide_step3" + theme);
        expectGuideRed(stepThree->instructionView(), "guide_step3_box" + theme, true);
        auto* row = qobject_cast<TaskCollectionViewItem*>(stepThree->taskCollectionView()->visibleItems().first());
        // Checked before first() is called on the list below, which must not be empty for that.
        ASSERT_TRUE(row && !row->backgroundViewsForButton().isEmpty());
        expectGuideRed(row->backgroundViewsForButton().first(), "guide_step3_frame" + theme, false);
    }
}

// Step three points at the play button of one row, yet a press on any row's play button ends the
// guide.
TEST_F(RightPaneTest, GuideStepThreeFramesOneRowAndAnyPressEndsTheGuide)
{
    platform::UserDefaults::standard().set("isShowingStep3", true);
    platform::UserDefaults::standard().set("hasPromptedForNotification", true);
    makeTask(project, "one");
    makeTask(project, "two");
    auto pane = makePane();
    show(*pane, project);
    ASSERT_TRUE(testsupport::waitUntil([&] { return pane->instructionView() != nullptr; }, 1000));
    const auto rows = pane->taskCollectionView()->visibleItems();
    auto* first = qobject_cast<TaskCollectionViewItem*>(rows[0]);
    auto* second = qobject_cast<TaskCollectionViewItem*>(rows[1]);
    const QRect rowFrame = frameIn(first, pane.get());
    // The box starts 10 right of the row's left edge and 10 below its bottom edge, and is 250 by
    // 100.
    EXPECT_EQ(pane->instructionView()->geometry(), QRect(rowFrame.left() + 10, rowFrame.bottom() + 1 + 10, 250, 100));
    EXPECT_TRUE(testsupport::visibleTexts(pane->instructionView()).contains("Click here to start a new interval"));
    EXPECT_EQ(first->backgroundViewsForButton().size(), 1);
    testsupport::render(pane.get(), "task_pane_guide_step3");

    // More reloads never pile up frames.
    pane->reloadTasks();
    // Two reloads in a row, with no event loop between them, leave their deferred guide checks to
    // run one after the other; the wait that follows gives both the time.
    pane->reloadTasks();
    testsupport::processEventsFor(250);
    int frames = 0;
    // Counts over the visible rows together, so a second frame is found whether it is on the same
    // row or on another.
    for (QWidget* r : pane->taskCollectionView()->visibleItems())
        frames += int(static_cast<TaskCollectionViewItem*>(r)->backgroundViewsForButton().size());
    EXPECT_EQ(frames, 1);

    // The board has no rows to point at; the list brings the box back.
    pane->viewModeSwitch()->click();
    EXPECT_EQ(pane->instructionView(), nullptr);
    pane->viewModeSwitch()->click();
    ASSERT_TRUE(testsupport::waitUntil([&] { return pane->instructionView() != nullptr; }, 1000));
    // Fetched again, because the rows may have been made anew while the board was showing.
    second = qobject_cast<TaskCollectionViewItem*>(pane->taskCollectionView()->visibleItems()[1]);

    // Deliberately the row without the frame. The box and all frames must go, and the flags must
    // change, just the same.
    second->playIntervalButton()->click();
    EXPECT_EQ(pane->instructionView(), nullptr);
    for (QWidget* r : pane->taskCollectionView()->visibleItems())
        EXPECT_TRUE(static_cast<TaskCollectionViewItem*>(r)->backgroundViewsForButton().isEmpty());
    EXPECT_FALSE(platform::UserDefaults::standard().boolValue("isShowingStep3"));
    EXPECT_TRUE(platform::UserDefaults::standard().boolValue("isFinishedGuide"));
    PomodoroTimerManager::shared().stopPomodoroTimer();
}

// Passes by not crashing: callbacks queued by the pane must be dropped with it.
TEST_F(RightPaneTest, DeferredWorkDiesWithThePane)
{
    platform::UserDefaults::standard().set("isShowingStep3", true);
    makeTask(project, "one");
    auto pane = makePane();
    show(*pane, project);
    pane->handleTaskSelection(pane->taskCollectionView(), 0);
    pane->reloadTasks();
    // Destroyed in the same turn of the event loop that queued the work, so nothing of it has had
    // the chance to run.
    pane.reset();
    testsupport::processEventsFor(250); // the selection timer and the guide check must not run
}

// Renders list and board, with and without the add pane, in both themes, and checks that the main
// texts are in sight.
TEST_F(RightPaneTest, PaneInItsFourStatesAndBothThemes)
{
    for (int i = 0; i < 3; ++i)
        inColumn("Write <chapter> " + QString::number(i), RightPaneView::columnNames()[i]);
    for (bool dark : {false, true}) {
        setDark(dark);
        auto pane = makePane(1100, 600);
        show(*pane, project);
        const QString theme = dark ? "dark" : "light";
        // The list comes first because a new pane starts with it. The click on the switch at the
        // end of the round leads to the board and also closes the add pane, so the next plain
        // picture is without it.
        for (bool kanban : {false, true}) {
            const QString mode = kanban ? "kanban" : "list";
            testsupport::render(pane.get(), "task_pane_" + mode + "_" + theme);
            pane->addNewTaskButton()->click();
            testsupport::processEventsFor(20);
            testsupport::render(pane.get(), "task_pane_" + mode + "_add_" + theme);
            const QStringList texts = testsupport::visibleTexts(pane.get());
            EXPECT_TRUE(texts.contains("ADD NEW TASK"));
            EXPECT_TRUE(texts.contains("Add task"));
            EXPECT_TRUE(texts.contains("Write <chapter> 0"));
            pane->viewModeSwitch()->click();
            testsupport::processEventsFor(20);
        }
    }
}

} // namespace
