/*
 * Checks the list row and the board card that show one task, with the parts they share: text
 * fields, colour strip, play button and drag data. A test gives an item a task, calls configure on
 * a row or updateUI on a card, and then reads geometry, text, colours or pixels. Clicks, keys and
 * accessibility actions run on to the stored task or the shared timer, with notifications and
 * alerts supplied by the fixture. The last tests look at the list's palette and at how the icon
 * buttons are drawn.
 */
#include "TasksTestSupport.h"

#include "app/DefaultsSetup.h"
#include "support/AccessibilityChecks.h"
#include "platform/Fonts.h"
#include "services/PomodoroTimerManager.h"
#include "services/Theme.h"
#include "ui/tasks/KanbanTaskCollectionViewItem.h"
#include "ui/tasks/ProjectCollectionViewItem.h"
#include "ui/tasks/TaskCollectionView.h"
#include "ui/tasks/TaskCollectionViewItem.h"
#include "ui/tasks/TaskItemParts.h"
#include "ui/tasks/TaskTextRoom.h"

#include <QCheckBox>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using platform::AuthorizationStatus;
using taskstest::TasksFixture;

// Notes, at the moment of the call, who was started and whether the notification prompt flag was
// already set. Reading the flag later could not show the order of the two.
class RecordingDelegate : public TaskCollectionViewItemDelegate
{
public:
    void taskItemDidStartTimer(TaskCollectionViewItem* item) override
    {
        pressed.append(item);
        promptedWhenTold.append(platform::UserDefaults::standard().boolValue("hasPromptedForNotification"));
    }
    // Pointers to the tests' own rows, not owned; promptedWhenTold gains an entry with each one
    // added here.
    QList<TaskCollectionViewItem*> pressed;
    QList<bool> promptedWhenTold;
};

class TaskItemsTest : public TasksFixture
{
protected:
    void TearDown() override
    {
        auto& engine = PomodoroTimerManager::shared();
        // The timer is one shared object, so a timer left running would still be ticking in the
        // next test.
        engine.stopPomodoroTimer();
        TasksFixture::TearDown();
    }

    // Paints the widget off screen. The point counts image pixels, which match widget coordinates
    // at a device pixel ratio of 1.
    static QColor pixel(QWidget* w, QPoint p) { return w->grab().toImage().pixelColor(p); }
};

TEST_F(TaskItemsTest, RowLaysOutItsViewsAsTheTableSays)
{
    for (bool dark : {false, true}) {
        setDark(dark);
        TaskCollectionViewItem row;
        row.resize(600, 40);
        QMTask task;
        task.name = "Write the report";
        task.due_datetime = "12/31/2025 09:30:00";
        task.color = "#F19B9B";
        // The task must be set before configure, which is the call that fills the fields from it.
        row.setTask(task);
        row.configure();
        row.show();
        QApplication::processEvents();

        EXPECT_EQ(row.colorIndicatorView()->geometry(), QRect(5, 0, 5, 40));
        // The check box takes its size from the style, so the places to its right are computed
        // from its frame instead of being fixed numbers.
        const QRect box = row.checkboxButton()->geometry();
        EXPECT_EQ(box.left(), 15);
        EXPECT_NEAR(box.center().y(), 20, 1);
        // QRect::right() is the last pixel inside, hence the + 1 before the gap of 15. The top is
        // (40 - 18) / 2 = 11.
        EXPECT_EQ(row.playIntervalButton()->geometry(), QRect(box.right() + 1 + 15, 11, 18, 18));
        const QRect name = row.projectNameTextField()->geometry();
        EXPECT_EQ(name.left(), row.playIntervalButton()->geometry().right() + 1 + 15);
        EXPECT_NEAR(name.center().y(), 20, 1);
        const QRect due = row.dueDateTextField()->geometry();
        EXPECT_EQ(due.right() + 1, 600 - 10);
        EXPECT_NEAR(due.center().y(), 20, 1);

        EXPECT_EQ(row.projectNameTextField()->text(), "Write the report");
        // The time of day is stored with the date but not shown in the row.
        EXPECT_EQ(row.dueDateTextField()->text(), "12/31/2025");
        EXPECT_EQ(row.projectNameTextField()->font().pixelSize(), 13);
        const QColor text = dark ? QColor("#FFFFFF") : QColor("#505C6C");
        EXPECT_EQ(row.projectNameTextField()->textColor().name(), text.name());
        EXPECT_EQ(row.dueDateTextField()->textColor().name(), text.name());
        EXPECT_EQ(row.colorIndicatorView()->color().name(), "#f19b9b");
        // Two pixels from the top is above the centred text line, so this reads the plain
        // background.
        EXPECT_EQ(pixel(&row, QPoint(300, 2)).name(), dark ? "#2a2a2c" : "#ffffff");
        EXPECT_FALSE(row.playIntervalButton()->icon().isNull()) << "icon_play_interval ships with the program";
        testsupport::render(&row, dark ? "task_row_dark" : "task_row_light");
    }
}

TEST_F(TaskItemsTest, RowShowsDefaultsForMissingValuesAndMarkupAsTyped)
{
    TaskCollectionViewItem row;
    row.resize(400, 40);
    // Configured before any task is set, which has to give the same placeholders as a task without
    // values.
    row.configure();
    EXPECT_EQ(row.projectNameTextField()->text(), "Unnamed Title");
    EXPECT_EQ(row.dueDateTextField()->text(), "");
    EXPECT_FALSE(row.checkboxButton()->isChecked());

    QMTask task;
    task.name = "<b>bold</b> & <i>x</i>";
    // Day first, while the format read is month first: 31 cannot be a month, so the date field
    // stays empty.
    task.due_datetime = "31/12/2025"; // unreadable
    task.color = "not a colour";
    row.setTask(task);
    row.configure(); // never crashes
    EXPECT_EQ(row.projectNameTextField()->text(), "<b>bold</b> & <i>x</i>");
    // Plain text is set explicitly because a Qt label left to guess would render these tags.
    EXPECT_EQ(row.projectNameTextField()->textFormat(), Qt::PlainText);
    EXPECT_EQ(row.dueDateTextField()->text(), "");
}

TEST_F(TaskItemsTest, LongNameIsElidedBeforeTheDueDate)
{
    TaskCollectionViewItem row;
    row.resize(300, 40);
    QMTask task;
    task.name = QString("A very long task name ").repeated(10);
    task.due_datetime = "01/02/2026 10:00:00";
    row.setTask(task);
    row.configure();
    const QRect name = row.projectNameTextField()->geometry();
    // The name has to end at least 10 before the date begins, so the name is what gives up room
    // here.
    EXPECT_LE(name.right(), row.dueDateTextField()->geometry().left() - 10);
    // U+2026 is the ellipsis. The shown text is shortened while text() keeps the full name, so
    // code that reads the name back is not given the cut one.
    EXPECT_TRUE(row.projectNameTextField()->shownText().endsWith(QChar(0x2026)));
    EXPECT_EQ(row.projectNameTextField()->text(), task.name);
}

TEST_F(TaskItemsTest, ReusedRowTakesGreyForATaskWithoutColourAndDropsGuideFrames)
{
    TaskCollectionViewItem row;
    row.resize(400, 40);
    QMTask red;
    red.color = "#FF0000";
    row.setTask(red);
    row.configure();
    EXPECT_EQ(row.colorIndicatorView()->color().name(), "#ff0000");
    // Called twice to show that the second call does not stack another frame over the first.
    row.addPlayButtonHighlight();
    row.addPlayButtonHighlight();
    EXPECT_EQ(row.backgroundViewsForButton().size(), 1) << "a row keeps one frame";
    // A QPointer turns null when its widget is destroyed, so the check at the end proves that the
    // frame was deleted and not just dropped from the list.
    QPointer<QWidget> frame = row.backgroundViewsForButton().first();
    // Four more on each side of the 18 by 18 button gives a frame of 26 by 26.
    EXPECT_EQ(frame->geometry(), row.playIntervalButton()->geometry().adjusted(-4, -4, 4, 4));

    // A reused row must overwrite what the former task left: without a fallback colour the strip
    // would stay red.
    row.setTask(QMTask{});
    row.configure();
    EXPECT_EQ(row.colorIndicatorView()->color(), TaskItemLook::systemGray());
    EXPECT_TRUE(row.backgroundViewsForButton().isEmpty());
    EXPECT_TRUE(frame.isNull());
}

TEST_F(TaskItemsTest, DoneTaskIsStruckThroughAndTheCheckBoxMovesIt)
{
    const QMProject project = makeProject("Work");
    const QMTask created = makeTask(project, "Ship");
    manager().updateTaskDone(*created.oldId, true);
    // Read again from the store, since the copy made at creation does not know of the change to
    // done.
    const QMTask task = *storedTask(*created.oldId);
    TaskCollectionViewItem row;
    row.setTask(task);
    row.configure();
    row.setProject(project);
    EXPECT_TRUE(row.checkboxButton()->isChecked());
    EXPECT_TRUE(row.projectNameTextField()->strikethrough());

    // Starts ticked, so the first click unticks. The click has to change three things: the strike
    // on the name, the done flag and the card the task belongs to.
    row.checkboxButton()->click(); // untick
    EXPECT_FALSE(row.projectNameTextField()->strikethrough());
    // The task is fetched anew after each click, because the earlier copy does not follow the
    // store.
    auto stored = storedTask(*task.oldId);
    EXPECT_EQ(stored->is_done, false);
    EXPECT_EQ(stored->card_id, card(project, "To Do")->oldId);

    row.checkboxButton()->click(); // tick
    stored = storedTask(*task.oldId);
    EXPECT_EQ(stored->is_done, true);
    EXPECT_EQ(stored->card_id, card(project, "Done")->oldId);
    EXPECT_TRUE(row.projectNameTextField()->strikethrough());

    // Without a project the move is skipped; without a task nothing is written.
    TaskCollectionViewItem alone;
    alone.setTask(*storedTask(*task.oldId));
    alone.configure();
    alone.checkboxButton()->click();
    // The done flag is written even so, and the card stays the one of Done: the two are separate
    // writes, and the second needs the project.
    EXPECT_EQ(storedTask(*task.oldId)->is_done, false);
    EXPECT_EQ(storedTask(*task.oldId)->card_id, card(project, "Done")->oldId);
    TaskCollectionViewItem empty;
    empty.configure();
    empty.checkboxButton()->click();
    // The name is still struck through, so the look follows the box and not the store.
    EXPECT_TRUE(empty.projectNameTextField()->strikethrough());
}

TEST_F(TaskItemsTest, EveryWayOfTickingDoneStoresItAndStrikesTheName)
{
    const QMProject project = makeProject("Work");
    const QMTask task = makeTask(project, "Ship");
    // Each pass ticks and then unticks, which leaves the task open in To Do, the same start for
    // the next way.
    for (const testsupport::Way way : testsupport::allWays) {
        SCOPED_TRACE(testsupport::wayName(way));
        // A new row for each way, so that no focus or check state is carried over.
        TaskCollectionViewItem row;
        row.setTask(*storedTask(*task.oldId));
        row.configure();
        row.setProject(project);
        row.show();
        // Asserted because the checks below mean nothing if the action did not reach the box.
        ASSERT_TRUE(testsupport::actOn(row.checkboxButton(), way));
        EXPECT_EQ(storedTask(*task.oldId)->is_done, true);
        EXPECT_EQ(storedTask(*task.oldId)->card_id, card(project, "Done")->oldId);
        EXPECT_TRUE(row.projectNameTextField()->strikethrough());
        ASSERT_TRUE(testsupport::actOn(row.checkboxButton(), way));
        EXPECT_EQ(storedTask(*task.oldId)->is_done, false);
        EXPECT_EQ(storedTask(*task.oldId)->card_id, card(project, "To Do")->oldId);
        EXPECT_FALSE(row.projectNameTextField()->strikethrough());
    }
    // Showing a task's state writes nothing.
    manager().updateTaskDone(*task.oldId, true);
    TaskCollectionViewItem row;
    // The project is set first here, so a configure that took its own ticking of the box for a
    // click could move the card. The card staying in To Do shows that it does not.
    row.setProject(project);
    row.setTask(*storedTask(*task.oldId));
    row.configure();
    EXPECT_TRUE(row.checkboxButton()->isChecked());
    EXPECT_EQ(storedTask(*task.oldId)->card_id, card(project, "To Do")->oldId);
}

TEST_F(TaskItemsTest, WithoutAMouseARowIsNamedOpensAndStarts)
{
    // Marks the notification question as asked; otherwise the first press would wait for an answer
    // and the timer would not tick at once.
    platform::UserDefaults::standard().set("hasPromptedForNotification", true);
    RecordingDelegate delegate;
    TaskCollectionViewItem row;
    row.setDelegate(&delegate);
    QMTask task;
    task.name = "Read the paper";
    task.due_datetime = "12/31/2025 09:30:00";
    row.setTask(task);
    row.configure();
    row.resize(600, 40);
    row.show();

    // The row and its two buttons are tab stops, in that order, and say whose they are.
    for (QWidget* stop : {static_cast<QWidget*>(&row), static_cast<QWidget*>(row.checkboxButton()),
                          static_cast<QWidget*>(row.playIntervalButton())})
        EXPECT_TRUE(stop->focusPolicy() & Qt::TabFocus) << stop->metaObject()->className();
    QList<QWidget*> stops;
    QWidget* w = &row;
    // The focus chain is a ring, so the walk ends when it is back at the row. Widgets that take no
    // tab focus are stepped over.
    do {
        if (w->focusPolicy() & Qt::TabFocus)
            stops << w;
        w = w->nextInFocusChain();
    } while (w != &row);
    EXPECT_EQ(stops, (QList<QWidget*>{&row, row.checkboxButton(), row.playIntervalButton()}));
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(&row);
    ASSERT_TRUE(node);
    // An assistive tool gets the task name from the row and the due date as its description; the
    // check box carries the task name, as it has no label naming the task.
    EXPECT_EQ(node->text(QAccessible::Name), "Read the paper");
    EXPECT_EQ(node->text(QAccessible::Description), "12/31/2025");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(row.checkboxButton())->text(QAccessible::Description),
              "Read the paper");

    // Opened as a click opens it: by Return, Enter, Space and the press action.
    int opened = 0;
    QObject::connect(&row, &TaskCollectionViewItem::openRequested, [&] { ++opened; });
    for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space})
        QTest::keyClick(&row, Qt::Key(key));
    EXPECT_TRUE(testsupport::doAccessibleAction(&row, QAccessibleActionInterface::pressAction()));
    // Three keys and one accessible press, each counted once.
    EXPECT_EQ(opened, 4);

    // Started by Space and by the press action, each telling the delegate first.
    for (const testsupport::Way way : {testsupport::Way::Space, testsupport::Way::Assistive}) {
        SCOPED_TRACE(testsupport::wayName(way));
        // Stopped before each way, so that a ticking timer afterwards was started by this press
        // and not by the one before.
        PomodoroTimerManager::shared().stopPomodoroTimer();
        delegate.pressed.clear();
        ASSERT_TRUE(testsupport::actOn(row.playIntervalButton(), way));
        EXPECT_EQ(delegate.pressed, QList<TaskCollectionViewItem*>{&row});
        EXPECT_TRUE(PomodoroTimerManager::shared().isTicking());
        EXPECT_EQ(PomodoroTimerManager::shared().taskName(), "Read the paper");
    }
}

TEST_F(TaskItemsTest, FirstPlayPressWithNotificationsRefusedShowsTheAlertAndStartsNothing)
{
    // Refused from the outset, so the first press ends in the alert instead of a running timer.
    notifications->status = AuthorizationStatus::Denied;
    RecordingDelegate delegate;
    TaskCollectionViewItem row;
    row.setDelegate(&delegate);
    QMTask task;
    task.name = "Read";
    row.setTask(task);
    row.configure();

    row.playIntervalButton()->click();
    EXPECT_EQ(delegate.pressed.size(), 1) << "the delegate hears of every press first";
    // False here and true two lines on: the delegate is told, then the flag is stored, then the
    // permission is asked for.
    EXPECT_EQ(delegate.promptedWhenTold, QList<bool>{false});
    EXPECT_TRUE(platform::UserDefaults::standard().boolValue("hasPromptedForNotification"))
        << "the flag is set before the answer";
    // The answer comes back through the event loop, so nothing can be shown directly after the
    // click; the wait below lets it arrive.
    EXPECT_TRUE(alerts->shown.isEmpty());
    ASSERT_TRUE(testsupport::waitUntil([&] { return !alerts->shown.isEmpty(); }));
    EXPECT_EQ(alerts->shown.first().messageText, "Enable Notifications");
    EXPECT_FALSE(PomodoroTimerManager::shared().isTicking());

    // The next press starts the timer without asking again.
    row.playIntervalButton()->click();
    EXPECT_EQ(delegate.pressed.size(), 2);
    auto& engine = PomodoroTimerManager::shared();
    // Starts although notifications are still refused: the flag alone decides whether the question
    // comes up.
    EXPECT_TRUE(engine.isTicking());
    EXPECT_EQ(engine.taskName(), "Read");
    EXPECT_FALSE(engine.isBreak());
    // Still the one alert from the first press.
    EXPECT_EQ(alerts->shown.size(), 1);
}

TEST_F(TaskItemsTest, FirstPlayPressWithNotificationsAllowedStartsUnnamedTask)
{
    notifications->status = AuthorizationStatus::Authorized;
    TaskCollectionViewItem row;
    row.configure();
    row.playIntervalButton()->click();
    auto& engine = PomodoroTimerManager::shared();
    // The permission answer is asynchronous even when it is yes, so a check for ticking right
    // after the first press would fail.
    EXPECT_FALSE(engine.isTicking()) << "started only when the answer comes";
    ASSERT_TRUE(testsupport::waitUntil([&] { return engine.isTicking(); }));
    // The timer has its own placeholder, different from the "Unnamed Title" that the row displays.
    EXPECT_EQ(engine.taskName(), "Unnamed Task");
    EXPECT_TRUE(alerts->shown.isEmpty());
}

TEST_F(TaskItemsTest, CardLooksLikeTheRowAndShowsPlayOnlyInDoing)
{
    for (bool dark : {false, true}) {
        setDark(dark);
        KanbanTaskCollectionViewItem card;
        card.resize(230, 50);
        QMTask task;
        task.name = "Plan <sprint>";
        task.due_datetime = "12/31/2025 09:30:00";
        card.setTask(task);
        card.updateUI();
        // No column is set yet, and without one the button stays hidden.
        EXPECT_TRUE(card.playIntervalButton()->isHidden());
        card.setColumnStatus(QString("Doing"));
        // Created after the first updateUI, so it holds the line of the second call alone.
        platform::Console::Capture console;
        card.updateUI();
        EXPECT_EQ(console.lines(), QStringList{"updateUI called, columnStatus is: Doing"});
        EXPECT_FALSE(card.playIntervalButton()->isHidden());
        card.show();
        QApplication::processEvents();

        EXPECT_EQ(card.colorIndicatorView()->geometry(), QRect(5, 0, 5, 50));
        // The strip ends at 10 and a gap of 15 follows, so x is 25; y is (50 - 18) / 2 = 16.
        EXPECT_EQ(card.playIntervalButton()->geometry(), QRect(25, 16, 18, 18));
        // Button start 25, width 18 and gap 15 make 58.
        EXPECT_EQ(card.projectNameTextField()->geometry().left(), 58);
        EXPECT_EQ(card.dueDateTextField()->geometry().right() + 1, 220);
        EXPECT_EQ(card.projectNameTextField()->text(), "Plan <sprint>");
        EXPECT_EQ(card.dueDateTextField()->text(), "12/31/2025");
        EXPECT_EQ(pixel(&card, QPoint(120, 2)).name(), dark ? "#2a2a2c" : "#ffffff");
        EXPECT_EQ(card.projectNameTextField()->textColor().name(), dark ? "#ffffff" : "#505c6c");
        testsupport::render(&card, dark ? "kanban_card_dark" : "kanban_card_light");

        // Lower-case "doing" is among the columns without a button, so the name is matched
        // exactly, case included.
        for (const char* other : {"doing", "Done", "To Do"}) {
            card.setColumnStatus(QString(other));
            card.updateUI();
            EXPECT_TRUE(card.playIntervalButton()->isHidden()) << other;
            EXPECT_EQ(card.projectNameTextField()->geometry().left(), 25) << "no gap where the button is hidden";
        }
        // A card in no column is logged as nil and treated like one outside Doing.
        card.setColumnStatus(std::nullopt);
        platform::Console::Capture nilLine;
        card.updateUI();
        EXPECT_EQ(nilLine.lines(), QStringList{"updateUI called, columnStatus is: nil"});
        EXPECT_TRUE(card.playIntervalButton()->isHidden());
    }
}

// The room right of the buttons, 100 wide from 20 to 120; the name 80 wide unless
// said; the date's whole form 70 wide, its shorter one 40.
TEST(TaskTextRoomTest, TheNameKeepsItsRoomBeforeTheDateDoes)
{
    using TaskTextRoom::Placement;
    struct Case
    {
        const char* what;
        // Right end of the room; the left end is 20 in each case.
        int right;
        int name;
        // Widths of the date's forms from longest to shortest. The result refers to them by index.
        QList<int> dates;
        // In order: name width, index of the date form if one is shown, then the left edge and
        // width of the date.
        Placement expected;
    };
    // With the right end at 150, a date of 70 would start at 80, under a name that ends at 100.
    // The form of 40 starts at 110, which leaves exactly the gap of 10. In the wide row the room
    // is 500 and the whole date leaves the name 420, above three quarters, so an elided name and
    // the full date stand together.
    const Case cases[] = {
        {"both whole", 220, 80, {70, 40}, {80, 0, 150, 70}},
        {"the date shortens first", 150, 80, {70, 40}, {80, 1, 110, 40}},
        {"then gives way", 120, 80, {70, 40}, {80, std::nullopt, 0, 0}},
        {"a name too long alone is elided without the date", 120, 300, {70, 40}, {100, std::nullopt, 0, 0}},
        // A long name keeps three quarters of a wide room; the date stays.
        {"a long name in a wide row", 520, 900, {70, 40}, {420, 0, 450, 70}},
        {"no due date", 120, 80, {}, {80, std::nullopt, 0, 0}},
        {"no name", 120, 0, {70, 40}, {0, 0, 50, 70}},
        {"no room at all", 10, 80, {70, 40}, {0, std::nullopt, 0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TaskTextRoom::place(20, c.right, c.name, c.dates), c.expected) << c.what;
}

// Cards as wide as the window's board gives them, with and without the add pane:
// the name is read before any of the date, and a hidden play button leaves no gap.
TEST_F(TaskItemsTest, CardsShowTheWholeNameBeforeTheDate)
{
    // The program's own font, so that widths are the same everywhere (items made
    // before the fonts were registered keep the system's).
    DefaultsSetup::registerFonts();
    // Pixel size fixed along with the family, since the expected cut-offs depend on text widths.
    const QFont font = platform::Fonts::namedOrSystem(QStringLiteral("SegoeUI"), 13);
    struct Case
    {
        int width;
        QString column;
        QString name;
        bool elided;       // the name ends in an ellipsis (else it shows whole)
        QString shownDate; // empty: the date gives way
    };
    const QString report = "Write quarterly report";
    // The two cards of 235 differ in the play button alone: with its gap it takes 33, so the name
    // has 167 instead of 200 and the short date no longer fits beside it.
    const Case cases[] = {
        {400, "To Do", report, false, "12/31/2025"},
        {235, "To Do", report, false, "12/31"},
        {235, "Doing", report, false, ""},
        {180, "To Do", "Call the bank", false, "12/31"},
        {160, "To Do", report, true, ""},
        {96, "To Do", "Tax", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString("%1 %2 %3").arg(c.width).arg(c.column, c.name).toStdString());
        KanbanTaskCollectionViewItem card;
        card.resize(c.width, 50);
        card.projectNameTextField()->setFont(font);
        card.dueDateTextField()->setFont(font);
        QMTask task;
        task.name = c.name;
        task.due_datetime = "12/31/2025 09:30:00";
        card.setTask(task);
        card.setColumnStatus(c.column);
        card.updateUI();
        // Shown before the checks, because isVisible() is false for a child of a hidden card
        // whether or not the date has given way.
        card.show();
        QApplication::processEvents();

        TaskItemTextField* name = card.projectNameTextField();
        TaskItemTextField* due = card.dueDateTextField();
        // More than 8 characters must survive, so that an ellipsis after almost nothing does not
        // pass.
        if (c.elided)
            EXPECT_TRUE(name->shownText().endsWith(QChar(0x2026)) && name->shownText().size() > 8)
                << name->shownText().toStdString();
        else
            EXPECT_EQ(name->shownText(), c.name);
        EXPECT_EQ(due->isVisible() ? due->shownText() : QString(), c.shownDate);
        EXPECT_EQ(due->text(), "12/31/2025") << "the field keeps the whole date";
        const QRect nameFrame = name->geometry();
        // The name starts after the play button in Doing, and in the button's place elsewhere.
        EXPECT_EQ(nameFrame.left(), c.column == "Doing" ? 58 : 25);
        EXPECT_LE(nameFrame.right() + 1, c.width - 10);
        // A hidden date has no place to compare with, so the gap and the right edge are checked
        // just where it shows.
        if (due->isVisible()) {
            EXPECT_LE(nameFrame.right() + 1 + 10, due->geometry().left()) << "the name never runs under the date";
            EXPECT_EQ(due->geometry().right() + 1, c.width - 10);
        }
    }
}

TEST_F(TaskItemsTest, CardWithoutNameOrColourShowsEmptyNameAndGrey)
{
    KanbanTaskCollectionViewItem card;
    QMTask coloured;
    coloured.color = "#00FF00";
    card.setTask(coloured);
    card.updateUI();
    EXPECT_EQ(card.colorIndicatorView()->color().name(), "#00ff00");
    // The same card takes an empty task, so grey has to replace the green of the one before.
    card.setTask(QMTask{});
    card.updateUI();
    // Unlike the row, which puts a placeholder here, the card leaves the name blank.
    EXPECT_EQ(card.projectNameTextField()->text(), "");
    EXPECT_EQ(card.colorIndicatorView()->color(), TaskItemLook::systemGray());
}

TEST_F(TaskItemsTest, CardPlayButtonStartsTheTimerLikeTheRow)
{
    // With the question already marked as asked, the click starts the timer before it returns.
    platform::UserDefaults::standard().set("hasPromptedForNotification", true);
    KanbanTaskCollectionViewItem card;
    QMTask task;
    task.name = "Focus";
    card.setTask(task);
    card.setColumnStatus(QString("Doing"));
    card.updateUI();
    card.playIntervalButton()->click();
    EXPECT_TRUE(PomodoroTimerManager::shared().isTicking());
    EXPECT_EQ(PomodoroTimerManager::shared().taskName(), "Focus");
}

TEST_F(TaskItemsTest, CardDragCarriesTheTaskIdOrEmptyText)
{
    KanbanTaskCollectionViewItem card;
    // makeDragData gives its result to the caller, hence the unique_ptr.
    std::unique_ptr<QMimeData> empty(card.makeDragData());
    // Text is present even without a task id. The drop then refuses it as an unknown task, not as
    // data without an id.
    EXPECT_TRUE(empty->hasText());
    EXPECT_EQ(empty->text(), "");
    QMTask task;
    task.oldId = "0B3F-TASK";
    card.setTask(task);
    std::unique_ptr<QMimeData> data(card.makeDragData());
    EXPECT_EQ(data->text(), "0B3F-TASK");

    // A gesture that only changes or ends begins nothing; no press, no drag.
    card.handleDragGesture(KanbanTaskCollectionViewItem::GestureState::Changed);
    card.handleDragGesture(KanbanTaskCollectionViewItem::GestureState::Ended);
    // Even a beginning gesture needs a mouse press on the card first, and there has been none.
    card.handleDragGesture(KanbanTaskCollectionViewItem::GestureState::Began);
    EXPECT_FALSE(card.isDragging());
}

TEST_F(TaskItemsTest, PlainClickOnACardIsHandedOn)
{
    KanbanTaskCollectionViewItem card;
    card.resize(230, 50);
    card.show();
    int clicks = 0;
    QObject::connect(&card, &KanbanTaskCollectionViewItem::clicked, [&] { ++clicks; });
    // Press and release at one point: there is no movement that could turn it into a drag, so the
    // card reports a click.
    QTest::mouseClick(&card, Qt::LeftButton, {}, QPoint(150, 25));
    EXPECT_EQ(clicks, 1);
}

// Rows of untitled tasks, for the list alone.
class PlainRows : public TaskCollectionViewDataSource
{
public:
    explicit PlainRows(int count) : m_count(count) {}
    int numberOfItems(TaskCollectionView*) override { return m_count; }
    // Made without a parent; the list asks for items and places them itself.
    QWidget* makeItem(TaskCollectionView*) override { return new TaskCollectionViewItem; }
    // The cast holds because makeItem builds nothing but this type. No task is set, so rows show
    // their placeholders.
    void configureItem(TaskCollectionView*, QWidget* item, int) override { static_cast<TaskCollectionViewItem*>(item)->configure(); }
    void didSelectItem(TaskCollectionView*, int) override {}
    void itemDragWillBegin(TaskCollectionView*, int, const QPoint&) override {}

private:
    int m_count;
};

// The list's rows and scroller keep the application's colours under a page of
// other colours (the check box's frame and fill come from them), and nothing in
// the list takes a style sheet, which each new row would resolve for all its parts.
TEST_F(TaskItemsTest, ListRowsDrawInTheApplicationColoursWithoutAStyleSheet)
{
    QWidget page;
    QPalette tinted = page.palette();
    // Colours that no normal theme would use, so that a role inherited from the page cannot match
    // the application's by chance.
    tinted.setColor(QPalette::Window, QColor("#123456"));
    tinted.setColor(QPalette::Base, QColor("#654321"));
    tinted.setColor(QPalette::Button, QColor("#345612"));
    page.setPalette(tinted);
    PlainRows source(30);
    // The page is the parent and deletes the list, so there is no delete here.
    auto* list = new TaskCollectionView(&source, &page);
    list->setGeometry(0, 0, 400, 200);
    page.resize(400, 200);
    page.show();
    // Called once the list has its size, as the rows in view are what the checks need.
    list->reloadData();
    QApplication::processEvents();

    const QList<QWidget*> rows = list->visibleItems();
    ASSERT_FALSE(rows.isEmpty());
    const QPalette app = QApplication::palette();
    // The check box stands for a row's parts and the scroll bar for the list's own; both would
    // inherit the page's palette if nothing set it back.
    for (QWidget* part : {static_cast<QWidget*>(static_cast<TaskCollectionViewItem*>(rows[0])->checkboxButton()),
                          static_cast<QWidget*>(list->verticalScrollBar())}) {
        SCOPED_TRACE(part->metaObject()->className());
        for (const QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::Button})
            EXPECT_EQ(part->palette().color(role).name(), app.color(role).name()) << int(role);
    }
    // Searches all levels below the list, so the parts inside each row are covered too.
    for (QWidget* widget : list->findChildren<QWidget*>())
        EXPECT_FALSE(widget->testAttribute(Qt::WA_StyleSheet)) << widget->metaObject()->className();
}

// The play button and the project pencil are their icon alone: no bevel when
// pressed, no panel under the mouse.
TEST_F(TaskItemsTest, PlayAndPencilButtonsDrawTheirIconAloneInEveryState)
{
    QWidget host;
    QPalette dark = host.palette();
    dark.setColor(QPalette::Window, QColor("#2A2A2C"));
    host.setPalette(dark);
    // Without this the host might not paint its window colour, and the icon pixels are counted as
    // those that differ from that colour.
    host.setAutoFillBackground(true);
    host.resize(260, 40);
    QPushButton* play = TaskItemLook::makePlayButton(&host);
    play->move(10, 10);
    auto* row = new ProjectCollectionViewItem(&host);
    row->setGeometry(40, 5, 200, 30);
    host.show();
    QApplication::processEvents();

    for (QAbstractButton* button : std::initializer_list<QAbstractButton*>{play, row->pencilButton()}) {
        SCOPED_TRACE(button->accessibleName().toStdString());
        // The host is grabbed and not the button, so the image has the real background behind the
        // icon.
        const QRect frame(button->mapTo(&host, QPoint(0, 0)), button->size());
        const QImage normal = host.grab(frame).toImage();
        int iconPixels = 0;
        for (int y = 0; y < normal.height(); ++y)
            for (int x = 0; x < normal.width(); ++x)
                iconPixels += normal.pixelColor(x, y) != QColor("#2A2A2C");
        // Needed for the comparisons below: a button that drew nothing would look the same in
        // every state.
        EXPECT_GT(iconPixels, 20) << "the icon is drawn";

        // Changes the drawn state without emitting a click, so no timer starts and no project is
        // edited.
        button->setDown(true);
        EXPECT_TRUE(host.grab(frame).toImage() == normal) << "pressed";
        button->setDown(false);
        // Qt's styles read this attribute to draw the hover look, so the real mouse pointer is not
        // needed. It is taken back afterwards to leave the button as it was.
        button->setAttribute(Qt::WA_UnderMouse, true);
        EXPECT_TRUE(host.grab(frame).toImage() == normal) << "under the mouse";
        button->setAttribute(Qt::WA_UnderMouse, false);
    }
}

} // namespace
