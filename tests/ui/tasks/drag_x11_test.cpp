/*
 * Drives task cards with a real pointer on an X server and checks where they end up. Each drag
 * test builds a project and board windows, has xdotool press, move and release while this process
 * keeps handling events, then reads the task back from the store and, for some drops, the console
 * messages. One test starts this same program again as a second X client, so that a drag can come
 * from outside the process. The final test does not drag; it looks at the pixels of two emoji
 * buttons.
 */
#include "TasksTestSupport.h"

#include "ui/tasks/AddEditTaskView.h"
#include "ui/tasks/KanbanColumnView.h"
#include "ui/tasks/KanbanTaskCollectionViewItem.h"
#include "ui/tasks/RightPaneView.h"

#include <QAbstractButton>
#include <QDrag>
#include <QDropEvent>
#include <QMouseEvent>
#include <QWindow>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {

// Real drags on an X server: xdotool moves the pointer while the program's own
// drag loop runs, exactly as a person's mouse would.
class DragOnX11Test : public taskstest::TasksFixture
{
protected:
    void SetUp() override
    {
        // The check comes before the base SetUp, so a skipped run creates no project, and
        // GoogleTest does not enter the test body after a skip here.
        if (!qEnvironmentVariableIsSet("QUILLMERE_X11") || QStandardPaths::findExecutable("xdotool").isEmpty())
            GTEST_SKIP() << "needs an X server and xdotool (the ui_tasks_x11 run)";
        TasksFixture::SetUp();
        project = makeProject("Board");
    }

    // Presses at `from`, moves in steps to `to` and releases there (global points).
    static void drag(QPoint from, QPoint to)
    {
        // The whole gesture is one chained xdotool command. --sync waits until the pointer has
        // arrived, so the button goes down on the source and not on the way to it.
        QStringList args{"mousemove", "--sync", QString::number(from.x()), QString::number(from.y()), "mousedown", "1"};
        for (int step = 1; step <= 8; ++step) {
            // Multiplying before dividing makes step 8 land exactly on `to`. From (100, 100) to
            // (180, 140), step 1 is (110, 105) and step 4 is (140, 120).
            const QPoint p = from + (to - from) * step / 8;
            args << "sleep" << "0.05" << "mousemove" << QString::number(p.x()) << QString::number(p.y());
        }
        // The pointer rests over the target before the release, giving the drag loop time to
        // settle on the widget below it.
        args << "sleep" << "0.3" << "mousemove" << QString::number(to.x()) << QString::number(to.y()) << "sleep"
             << "0.2" << "mouseup" << "1";
        // The process runs beside the event loop. Waiting with waitForFinished() would block this
        // thread, and the widgets would not see the pointer while the button is held.
        QProcess xdotool;
        xdotool.start(QStandardPaths::findExecutable("xdotool"), args);
        ASSERT_TRUE(xdotool.waitForStarted());
        // The drag loop runs inside these events.
        ASSERT_TRUE(testsupport::waitUntil([&] { return xdotool.state() == QProcess::NotRunning; }, 15000));
        testsupport::processEventsFor(150);
    }

    // Opens a window at a fixed screen position and returns it to the caller, who owns it. It
    // waits for exposure before loading the project, and one click on the switch turns the list
    // into the board, so a second click brings the list back. The project must have a name, since
    // it is dereferenced. A failed wait is only an EXPECT because ASSERT cannot be used in a
    // function that returns a value.
    std::unique_ptr<RightPaneView> boardWindow(const QMProject& p, QPoint at)
    {
        auto pane = std::make_unique<RightPaneView>();
        pane->setWindowTitle("Board " + *p.name);
        pane->setGeometry(QRect(at, QSize(760, 500)));
        pane->show();
        EXPECT_TRUE(testsupport::waitUntil([&] { return pane->isVisible() && pane->windowHandle()->isExposed(); }));
        pane->showProject(p);
        pane->viewModeSwitch()->click();
        testsupport::processEventsFor(100);
        return pane;
    }

    // Creates a task, moves it to the named column and reads it again, so the returned copy holds
    // the new card_id. The column must exist in the project, as the result of the lookup is
    // dereferenced unchecked.
    QMTask inColumn(const QMProject& p, const QString& name, const QString& column)
    {
        const QMTask task = makeTask(p, name);
        manager().updateTaskCard(*task.oldId, *card(p, column)->oldId);
        return *storedTask(*task.oldId);
    }

    // xdotool works in screen coordinates, hence the mapping to global.
    static QPoint centre(QWidget* w) { return w->mapToGlobal(w->rect().center()); }

    QMProject project;
};

TEST_F(DragOnX11Test, CardsMoveOnlyWhenDroppedOverAColumnOfTheirProject)
{
    const QMTask task = inColumn(project, "Move me", "To Do");
    auto pane = boardWindow(project, QPoint(0, 0));
    auto columns = pane->columnViews();
    ASSERT_EQ(columns.size(), 4);
    // Looks the card up afresh on each call, so after a move it finds the item in the new column
    // rather than a stale pointer.
    auto cardOf = [&](int column) { return columns[column]->collectionView()->itemForIndex(0); };
    ASSERT_NE(cardOf(0), nullptr);

    // Onto the title strip of "Doing": moved.
    platform::Console::Capture console;
    drag(centre(cardOf(0)), columns[2]->titleLabel()->mapToGlobal(QPoint(20, 5)));
    EXPECT_TRUE(console.contains("Drag operation completed successfully")) << console.lines().join("\n").toStdString();
    EXPECT_EQ(storedTask(*task.oldId)->card_id, card(project, "Doing")->oldId);
    ASSERT_NE(cardOf(2), nullptr);

    // Into the gap between two columns, and onto the header: refused, unchanged.
    const QPoint gap = columns[2]->mapToGlobal(QPoint(columns[2]->width() + 5, 200));
    // Drops the lines of the first drag, so the next check can only match output from this one.
    console.clear();
    // The gap point is five pixels beyond the right edge of "Doing", which leaves it over neither
    // neighbouring column.
    drag(centre(cardOf(2)), gap);
    EXPECT_TRUE(console.contains("Failed: targetCollectionView not found"));
    drag(centre(cardOf(2)), centre(pane->todayLabel()));
    EXPECT_EQ(storedTask(*task.oldId)->card_id, card(project, "Doing")->oldId);

    // A list row drags its index and is refused.
    pane->viewModeSwitch()->click();
    testsupport::processEventsFor(100);
    QWidget* row = pane->taskCollectionView()->itemForIndex(0);
    ASSERT_NE(row, nullptr);
    console.clear();
    // Pressed 20 pixels below the top of the row and released 180 pixels further down, with x
    // unchanged.
    drag(row->mapToGlobal(QPoint(row->width() / 2, 20)), row->mapToGlobal(QPoint(row->width() / 2, 200)));
    EXPECT_TRUE(console.contains("Failed: draggingSource is not KanbanTaskCollectionViewItem"));
    EXPECT_TRUE(console.containsPrefix("canDragItemsAt called with indexPaths: [[0, 0]]"));
    EXPECT_EQ(storedTask(*task.oldId)->card_id, card(project, "Doing")->oldId);
}

// A board too narrow for its columns scrolls sideways; a card held near its
// right edge scrolls it on, and drops on the column that came into sight.
TEST_F(DragOnX11Test, ACardHeldAtTheEdgeOfAScrollingBoardReachesTheLastColumn)
{
    const QMTask task = inColumn(project, "Far away", "To Do");
    auto pane = boardWindow(project, QPoint(0, 0));
    // Narrower than the 760 pixels boardWindow() gives, to force the horizontal scroll bar that
    // the next assertions require.
    pane->resize(600, 500);
    testsupport::processEventsFor(150);
    auto* board = pane->kanbanView();
    auto* scroller = board->findChild<QScrollArea*>();
    ASSERT_TRUE(scroller && scroller->horizontalScrollBar()->isVisible());
    ASSERT_EQ(scroller->horizontalScrollBar()->value(), 0);
    QWidget* dragged = pane->columnViews()[0]->collectionView()->itemForIndex(0);
    ASSERT_NE(dragged, nullptr);

    // Fifteen pixels inside the right edge of the visible area, not of the scrolled content, so
    // the pointer stays near the edge while columns pass beneath it.
    const QPoint edge = scroller->viewport()->mapToGlobal(QPoint(scroller->viewport()->width() - 15, 200));
    // Built by hand instead of through drag(), because the hold at the edge must be much longer.
    QStringList args{"mousemove", "--sync", QString::number(centre(dragged).x()), QString::number(centre(dragged).y()),
                     "mousedown", "1"};
    for (int step = 1; step <= 8; ++step) {
        const QPoint p = centre(dragged) + (edge - centre(dragged)) * step / 8;
        args << "sleep" << "0.05" << "mousemove" << QString::number(p.x()) << QString::number(p.y());
    }
    // The 1.5 second hold leaves time for the board to scroll. The move one pixel down then yields
    // a fresh motion event, so the drop target can be worked out again for the column now under
    // the pointer.
    args << "sleep" << "1.5" << "mousemove" << QString::number(edge.x()) << QString::number(edge.y() + 1) << "sleep"
         << "0.2" << "mouseup" << "1";
    QProcess xdotool;
    xdotool.start(QStandardPaths::findExecutable("xdotool"), args);
    ASSERT_TRUE(xdotool.waitForStarted());
    ASSERT_TRUE(testsupport::waitUntil([&] { return xdotool.state() == QProcess::NotRunning; }, 15000));
    testsupport::processEventsFor(150);
    EXPECT_EQ(storedTask(*task.oldId)->card_id, card(project, "Done")->oldId);
}

TEST_F(DragOnX11Test, CardsDropOnAnotherWindowsBoardOfTheSameProjectOnly)
{
    const QMProject other = makeProject("Other");
    const QMTask task = inColumn(project, "Traveller", "To Do");
    auto source = boardWindow(project, QPoint(0, 0));
    // The windows must not overlap, or a drop could hit the wrong one: the first ends at x 760 and
    // this one starts at 780, while the other project's board starts at y 510, below this one's
    // 500.
    auto same = boardWindow(project, QPoint(780, 0));
    auto foreign = boardWindow(other, QPoint(780, 510));
    QWidget* dragged = source->columnViews()[0]->collectionView()->itemForIndex(0);
    ASSERT_NE(dragged, nullptr);

    platform::Console::Capture console;
    drag(centre(dragged), centre(foreign->columnViews()[3]));
    EXPECT_TRUE(console.contains("Failed: task is not in this project"));
    EXPECT_EQ(storedTask(*task.oldId)->card_id, card(project, "To Do")->oldId);
    EXPECT_EQ(foreign->columnViews()[3]->collectionView()->numberOfItems(), 0);

    // Fetched again after the refused drop, since the earlier pointer need not still be the item
    // shown.
    dragged = source->columnViews()[0]->collectionView()->itemForIndex(0);
    drag(centre(dragged), centre(same->columnViews()[3]));
    EXPECT_EQ(storedTask(*task.oldId)->card_id, card(project, "Done")->oldId);
    // Both boards follow the store.
    ASSERT_TRUE(testsupport::waitUntil([&] { return source->columnViews()[3]->collectionView()->numberOfItems() == 1; }));
    EXPECT_EQ(same->columnViews()[3]->collectionView()->numberOfItems(), 1);
    EXPECT_EQ(source->columnViews()[0]->collectionView()->numberOfItems(), 0);
}

TEST_F(DragOnX11Test, CardDragCarriesTheTaskIdToAnyDropTarget)
{
    // A plain drop target records what a card's drag carries.
    class Target : public QWidget
    {
    public:
        // Without this a widget receives no drag events at all.
        Target() { setAcceptDrops(true); }
        QString text;
        QObject* source = nullptr;

    protected:
        // The enter event must be accepted, otherwise Qt does not deliver the drop.
        void dragEnterEvent(QDragEnterEvent* e) override { e->acceptProposedAction(); }
        void dropEvent(QDropEvent* e) override
        {
            text = e->mimeData()->text();
            // Qt gives the source object only for drags begun in this application; for a drag from
            // another client it is null.
            source = e->source();
            e->acceptProposedAction();
        }
    } target;
    target.setGeometry(400, 0, 300, 200);
    target.show();
    // Has no parent, so it is a window of its own with a windowHandle() to wait on, and it needs
    // neither board nor store.
    KanbanTaskCollectionViewItem item;
    QMTask task;
    task.oldId = "A1B2-C3D4";
    task.name = "Carried";
    item.setTask(task);
    item.updateUI();
    item.setGeometry(0, 0, 230, 50);
    item.show();
    ASSERT_TRUE(testsupport::waitUntil([&] { return item.windowHandle()->isExposed() && target.windowHandle()->isExposed(); }));
    testsupport::processEventsFor(100);
    drag(centre(&item), centre(&target));
    EXPECT_EQ(target.text, "A1B2-C3D4");
    EXPECT_EQ(target.source, &item);
}

// Another X client: a window of a second process that drags plain text.
class ForeignSource : public QWidget
{
public:
    ForeignSource() { setWindowTitle("Foreign drag source"); }
    bool dragged = false;

protected:
    void mousePressEvent(QMouseEvent*) override {}
    void mouseMoveEvent(QMouseEvent* e) override
    {
        // Starts a single drag, and only while the left button is held.
        if (dragged || !(e->buttons() & Qt::LeftButton))
            return;
        // Set before exec(), which runs a nested event loop in which further moves could otherwise
        // start a second drag.
        dragged = true;
        auto* drag = new QDrag(this);
        auto* data = new QMimeData;
        data->setText("text from elsewhere");
        drag->setMimeData(data);
        // Returns only when the drag has ended. The waitUntil() in the test below is handling
        // events at that moment, so it sees `dragged` after the drop and the process does not quit
        // in the middle of it.
        drag->exec(Qt::CopyAction | Qt::MoveAction);
    }
};

TEST(ForeignDragSourceOnX11, RunsInASecondProcess)
{
    // In an ordinary run of the whole program this test skips itself; only the parent test sets
    // the variable.
    if (!qEnvironmentVariableIsSet("QUILLMERE_FOREIGN_DRAG_SOURCE"))
        GTEST_SKIP() << "the second process of DragOnX11Test.TextFromAnotherClientIsRefused";
    ForeignSource source;
    source.setGeometry(0, 600, 300, 200);
    source.show();
    ASSERT_TRUE(testsupport::waitUntil([&] { return source.dragged; }, 20000));
}

TEST_F(DragOnX11Test, TextFromAnotherClientIsRefused)
{
    const QMTask task = inColumn(project, "Stays", "To Do");
    auto pane = boardWindow(project, QPoint(0, 0));
    QProcess other;
    // Starting from the system environment keeps what the child needs to reach the same X server.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QUILLMERE_FOREIGN_DRAG_SOURCE", "1");
    other.setProcessEnvironment(env);
    other.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=ForeignDragSourceOnX11.*"});
    ASSERT_TRUE(other.waitForStarted());
    QProcess search;
    bool found = false;
    // Up to 100 searches with a pause of 100 ms after each miss, so roughly ten seconds or more
    // for the second process to show its window.
    for (int i = 0; i < 100 && !found; ++i) {
        search.start(QStandardPaths::findExecutable("xdotool"), {"search", "--onlyvisible", "--name", "^Foreign drag source$"});
        search.waitForFinished();
        found = !search.readAllStandardOutput().trimmed().isEmpty();
        if (!found)
            testsupport::processEventsFor(100);
    }
    ASSERT_TRUE(found);
    testsupport::processEventsFor(300);
    platform::Console::Capture console;
    // The foreign window is at (0, 600) and measures 300 by 200, so (150, 700) is its centre,
    // clear of the board, which ends at y 500.
    drag(QPoint(150, 700), centre(pane->columnViews()[2]));
    // The child ends by itself once its one drag is over.
    ASSERT_TRUE(testsupport::waitUntil([&] { return other.state() == QProcess::NotRunning; }, 10000));
    EXPECT_TRUE(console.contains("performDragOperation called"));
    EXPECT_TRUE(console.contains("Failed: draggingSource is not KanbanTaskCollectionViewItem"));
    EXPECT_EQ(storedTask(*task.oldId)->card_id, card(project, "To Do")->oldId);
}

TEST_F(DragOnX11Test, EmojiButtonsDrawInColour)
{
    AddEditTaskView pane;
    pane.resize(400, 700);
    pane.show();
    pane.calendarClicked();
    testsupport::processEventsFor(50);
    // Each button is shown explicitly, so the check does not depend on which of them the click
    // left visible.
    for (QPushButton* button : {pane.calendarIconView(), pane.reminderIconView()}) {
        button->show();
        const QImage image = button->grab().toImage();
        int coloured = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Counts pixels whose channels differ clearly. Any grey scores 0 and (120, 100,
                // 90) scores 30, so neither counts, whereas (200, 30, 30) scores 170 and adds one.
                // A glyph drawn in plain black or grey would therefore stay at zero.
                coloured += std::abs(c.red() - c.green()) + std::abs(c.green() - c.blue()) > 60;
            }
        EXPECT_GT(coloured, 10) << button->text().toStdString() << " draws as a colour emoji";
    }
}

} // namespace
