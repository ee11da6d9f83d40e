/*
 * Drives AddEditTaskView through its widgets and slots, and checks what it shows, writes to the
 * store, schedules as a reminder and tells its delegate. A test usually gets a filled pane from
 * makePane, acts on it, saves, and then reads the task back from the store, because the pane hands
 * back no result of its own. Alerts and notification requests go to recorders shared with the
 * fixture, and their lists grow over a whole test, so later checks count from what earlier steps
 * left. Filling the fields, scheduling a reminder and deleting finish after the call that starts
 * them, so the event loop has to run before their effects are checked.
 */
#include "TasksTestSupport.h"

#include "services/Theme.h"
#include "ui/kit/BorderButton.h"
#include "ui/kit/EnterTextField.h"
#include "ui/kit/FocusRing.h"
#include "ui/kit/TabNavigableTextView.h"
#include "ui/tasks/AddEditTaskView.h"
#include "ui/tasks/CircularColorWell.h"
#include "ui/tasks/TaskReminders.h"

#include <QClipboard>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <gtest/gtest.h>

#include <variant>

namespace {

using platform::AuthorizationStatus;
using platform::CalendarTrigger;
using taskstest::TasksFixture;

// Counts closings instead of noting just that one happened, so a test can tell a refused save (0)
// from one that closed the pane twice.
class ClosingDelegate : public AddEditTaskViewDelegate
{
public:
    void addEditTaskViewDidClose() override { ++closed; }
    int closed = 0;
};

// The delegate belongs to the fixture and the panes are locals of the tests, so a pane is
// destroyed before the delegate it was given.
class AddEditTaskViewTest : public TasksFixture
{
protected:
    // The base set-up comes first: makeProject writes through the store manager, which needs the
    // fresh store.
    void SetUp() override
    {
        TasksFixture::SetUp();
        project = makeProject("Home");
    }

    // Gives a pane as the app would open it: no task means adding to the project, a task means
    // editing it. The order matters. reloadFields only queues the filling, so project and task are
    // set before it, and the event loop runs once after it; without that run the fields would
    // still be empty on return. The pane is not shown, so tests of visibility or keyboard focus
    // must call show() themselves.
    std::unique_ptr<AddEditTaskView> makePane(const std::optional<QMTask>& task = std::nullopt)
    {
        auto pane = std::make_unique<AddEditTaskView>();
        pane->setDelegate(&delegate);
        pane->setProject(project);
        pane->resize(400, 700);
        pane->setTask(task);
        pane->reloadFields();
        QApplication::processEvents();
        return pane;
    }

    // Top left corner of a widget in the column's coordinates, so that widgets nested in different
    // rows can be compared directly.
    static QPoint inColumn(QWidget* w, AddEditTaskView& pane) { return w->mapTo(pane.addPaneStackView(), QPoint(0, 0)); }

    QMProject project;
    ClosingDelegate delegate;
};

TEST_F(AddEditTaskViewTest, ShowsEveryTextAndImageInBothThemes)
{
    for (bool dark : {false, true}) {
        setDark(dark);
        auto pane = makePane();
        pane->show();
        QApplication::processEvents();
        const QStringList texts = testsupport::visibleTexts(pane.get());
        for (const char* text : {"Add task", "Task name :", "Color selected :", "Estimated:", "0", "/", "Project :",
                                 "Note :", "Due Date:", "📅", "Save", "Cancel"})
            EXPECT_TRUE(texts.contains(QString::fromUtf8(text))) << text;
        // isVisible() is false for everything in a window not yet shown, so this says something
        // about the row itself only because the pane was shown above.
        EXPECT_FALSE(pane->reminderTimeStackView()->isVisible()) << "the reminder row starts hidden";
        EXPECT_FALSE(pane->closeButton()->icon().isNull());
        EXPECT_FALSE(pane->deleteButton()->icon().isNull());
        EXPECT_FALSE(pane->pomodoroIcon()->pixmap().isNull());
        EXPECT_EQ(pane->reminderTimeLabel()->text(), "Reminder Time:");
        EXPECT_EQ(pane->reminderIconView()->text(), QString::fromUtf8("⏰"));
        EXPECT_EQ(pane->clearDueDateButton()->text(), "Clear");

        // The column's colour.
        const QImage image = testsupport::render(pane.get(), dark ? "add_task_pane_dark" : "add_task_pane_light");
        // A point of bare column: the title row ends at y 40 and the next row starts at y 70, so
        // no text or field lies under y 60.
        const QColor column = image.pixelColor(200, 60);
        if (dark)
            EXPECT_EQ(column.name(), "#1e1f21");
        else
        {
            // "#5D6672" at 0.1 over what is behind the pane.
            const QColor behind = pane->palette().color(QPalette::Window);
            // Blending at 0.1 moves the background a tenth of the way towards the colour. With 240
            // behind, red is 240 - (240 - 93) * 0.1 = 225.3; the tolerance of 2 takes up the
            // rounding.
            EXPECT_NEAR(column.red(), behind.red() - (behind.red() - 0x5D) * 0.1, 2);
            EXPECT_NEAR(column.blue(), behind.blue() - (behind.blue() - 0x72) * 0.1, 2);
        }
        const QColor text = dark ? QColor("#FFFFFF") : QColor("#505C6C");
        EXPECT_EQ(pane->taskNameLabel()->palette().color(QPalette::WindowText).name(), text.name());
        EXPECT_EQ(pane->titleLabel()->font().pixelSize(), 18);
        EXPECT_EQ(pane->taskNameLabel()->font().pixelSize(), 13);

        // Buttons.
        EXPECT_EQ(pane->saveButton()->size(), QSize(80, 25));
        EXPECT_EQ(pane->cancelButton()->size(), QSize(80, 25));
        EXPECT_EQ(pane->saveButton()->titleColor(), Theme::accentColor());
        EXPECT_EQ(pane->cancelButton()->titleColor().name(), "#5d6672");
        EXPECT_TRUE(testsupport::clippedTexts(pane.get()).isEmpty()) << testsupport::clippedTexts(pane.get()).join(", ").toStdString();
    }
}

// Outside its rounded corners the pane shows the page it lies on, in either theme.
TEST_F(AddEditTaskViewTest, ThePageShowsAtTheColumnsCorners)
{
    for (bool dark : {false, true}) {
        setDark(dark);
        QWidget page;
        page.setAutoFillBackground(true);
        QPalette palette = page.palette();
        palette.setColor(QPalette::Window, Theme::themeBackgroundColor());
        page.setPalette(palette);
        page.resize(440, 740);
        auto pane = makePane();
        // Parented before the page is shown: in Qt a child added to a visible parent stays hidden
        // until it is shown itself, and the picture would then hold the bare page, which passes at
        // every corner.
        pane->setParent(&page);
        pane->setGeometry(20, 20, 400, 700);
        page.show();
        const QImage image = testsupport::render(&page, dark ? "add_task_corners_dark" : "add_task_corners_light");
        const QPoint column = pane->addPaneStackView()->mapTo(&page, QPoint(0, 0));
        const QSize size = pane->addPaneStackView()->size();
        // The far corners are one less than the size, the last pixel still inside: a column 400
        // wide that starts at x 20 has its right corners at x 419.
        for (const QPoint corner : {column, column + QPoint(size.width() - 1, 0), column + QPoint(0, size.height() - 1),
                                    column + QPoint(size.width() - 1, size.height() - 1)})
            EXPECT_EQ(image.pixelColor(corner).name(), Theme::themeBackgroundColor().name())
                << (dark ? "dark" : "light") << " at " << corner.x() << "," << corner.y();
        // Takes the pane back from the page, so the unique_ptr is its one owner when both go out
        // of scope.
        pane->setParent(nullptr);
    }
}

TEST_F(AddEditTaskViewTest, ValuesStartAtTheColourWellAndRowsFollowTheTable)
{
    auto pane = makePane();
    pane->show();
    QApplication::processEvents();
    AddEditTaskView& p = *pane;
    const int wellX = inColumn(p.colorPicker(), p).x();
    // Holds both widgets of each pair that swap places, the date picker with "📅" and the time
    // picker with "⏰", so the left edge does not jump when one replaces the other. Some of them
    // are hidden while they are measured.
    for (QWidget* value : std::initializer_list<QWidget*>{p.taskNameTextField(), p.changeProjectDropdown(), p.noteTextArea(),
                                                          p.dueDatePicker(), p.calendarIconView(),
                                                          p.reminderTimePicker(), p.reminderIconView()})
        EXPECT_EQ(inColumn(value, p).x(), wellX) << value->metaObject()->className();
    EXPECT_EQ(p.colorPicker()->size(), QSize(16, 16));

    auto top = [&](QWidget* w) { return inColumn(w, p).y(); };
    // One past the last pixel, unlike QRect::bottom(), so top minus bottom is exactly the gap
    // between two rows.
    auto bottom = [&](QWidget* w) { return top(w) + w->height(); };
    // The start of the chain below: the title row ends at 10 + 30 = 40, so the task name row has
    // to start at 70. Each later row is checked against the one before it, so a row that changes
    // height does not upset the checks after it.
    EXPECT_EQ(p.titleRowStackView()->geometry(), QRect(10, 10, 380, 30));
    EXPECT_EQ(top(p.taskNameRowStackView()), bottom(p.titleRowStackView()) + 30);
    EXPECT_EQ(top(p.colorRowStackView()), bottom(p.taskNameRowStackView()) + 20);
    EXPECT_EQ(top(p.estimatedIntervalStackView()), bottom(p.colorRowStackView()) + 20);
    EXPECT_EQ(top(p.changeProjectStackView()), bottom(p.estimatedIntervalStackView()) + 20);
    EXPECT_EQ(top(p.noteStackView()), bottom(p.changeProjectStackView()) + 20);
    EXPECT_EQ(top(p.dueDateStackView()), bottom(p.noteStackView()) + 20);
    EXPECT_EQ(top(p.reminderTimeStackView()), bottom(p.dueDateStackView()) + 20);
    // A lower bound only, as the space above the buttons may be larger than 30.
    EXPECT_GE(top(p.buttonRowStackView()), bottom(p.reminderTimeStackView()) + 30);
    EXPECT_GE(p.noteTextArea()->height(), 100);
    EXPECT_EQ(p.closeButton()->size(), QSize(14, 14));
    EXPECT_EQ(p.deleteButton()->size(), QSize(14, 14));
    EXPECT_EQ(p.closeButton()->geometry().left(), 0);
    // QRect::right() is left + width - 1, hence the 1 added to reach the row's full width.
    EXPECT_EQ(p.deleteButton()->geometry().right() + 1, p.titleRowStackView()->width());
    EXPECT_NEAR(p.titleLabel()->geometry().center().x(), p.titleRowStackView()->width() / 2, 1);
    // The title row's right edge as well: 10 + 380 = 390, which leaves a margin of 10 in a column
    // of 400.
    EXPECT_EQ(inColumn(p.taskNameTextField(), p).x() + p.taskNameTextField()->width(), 390);
    EXPECT_EQ(p.changeProjectDropdown()->width(), p.taskNameTextField()->width());
    EXPECT_EQ(p.pomodoroIcon()->size(), QSize(16, 16));
    EXPECT_EQ(p.completedIntervalLabel()->width(), 20);
    EXPECT_EQ(p.slashLabel()->width(), 8);
    EXPECT_EQ(p.estimatedIntervalTextField()->width(), 30);
    EXPECT_EQ(p.intervalComponentsStackView()->height(), 20);
    // Equal spacers around the buttons.
    const int left = p.saveButton()->geometry().left();
    // The last 1 makes up for QRect::right() naming the last pixel inside the button, not the
    // first one after it.
    const int right = p.buttonRowStackView()->width() - p.cancelButton()->geometry().right() - 1;
    EXPECT_NEAR(left, right, 1);
    EXPECT_EQ(p.scrollView()->geometry(), p.rect());
    // As wide as the viewport, so the column never needs scrolling sideways at this size.
    EXPECT_EQ(p.addPaneStackView()->width(), p.scrollView()->viewport()->width());
}

TEST_F(AddEditTaskViewTest, DueDatePickerIsBritishWithACalendar)
{
    auto pane = makePane();
    EXPECT_EQ(pane->dueDatePicker()->locale().name(), "en_GB");
    EXPECT_TRUE(pane->dueDatePicker()->calendarPopup());
    // Day and month are both below 13, so a field that put the month first would show a different,
    // still valid text. The picker shows the day first, whereas the stored text has the month
    // first.
    pane->dueDatePicker()->setDate(QDate(2026, 2, 3));
    EXPECT_EQ(pane->dueDatePicker()->text(), "03/02/2026");
    EXPECT_EQ(pane->reminderTimePicker()->displayFormat(), "HH:mm");
}

TEST_F(AddEditTaskViewTest, CalendarClearAndReminderButtonsShowAndHideTheirRows)
{
    // The pane is shown because isVisible() also depends on the parents; in a hidden pane each
    // check for a visible widget would fail.
    auto pane = makePane();
    pane->show();
    QApplication::processEvents();
    EXPECT_FALSE(pane->dateSelected());
    EXPECT_TRUE(pane->calendarIconView()->isVisible());
    EXPECT_FALSE(pane->dueDatePicker()->isVisible());

    // Choosing a date swaps "📅" for the picker and opens the reminder row, which starts with "⏰"
    // and not with a time: a due date alone sets no reminder.
    pane->calendarIconView()->click();
    EXPECT_TRUE(pane->dateSelected());
    EXPECT_TRUE(pane->dueDatePicker()->isVisible());
    EXPECT_FALSE(pane->calendarIconView()->isVisible());
    EXPECT_TRUE(pane->clearDueDateButton()->isVisible());
    EXPECT_TRUE(pane->reminderTimeStackView()->isVisible());
    EXPECT_FALSE(pane->reminderTimePicker()->isVisible());
    EXPECT_TRUE(pane->reminderIconView()->isVisible());

    pane->reminderIconView()->click();
    EXPECT_TRUE(pane->reminderTimeSelected());
    EXPECT_TRUE(pane->reminderTimePicker()->isVisible());
    EXPECT_FALSE(pane->reminderIconView()->isVisible());

    // Clearing hides the whole reminder row but keeps its flag, so reminderTimeSelected() by
    // itself does not mean that a reminder will be saved; the date has to be selected too.
    pane->clearDueDateButton()->click();
    EXPECT_FALSE(pane->dateSelected());
    EXPECT_FALSE(pane->dueDatePicker()->isVisible());
    EXPECT_TRUE(pane->calendarIconView()->isVisible());
    EXPECT_FALSE(pane->clearDueDateButton()->isVisible());
    EXPECT_FALSE(pane->reminderTimeStackView()->isVisible());
    EXPECT_TRUE(pane->reminderTimeSelected()) << "clearing leaves the reminder flag";

    platform::Console::Capture console;
    // A date set straight on the hidden picker selects it as a click on "📅" does. This hangs on
    // the picker's change signal, which Qt sends only when the value differs from the one it
    // holds.
    pane->dueDatePicker()->setDate(QDate(2030, 1, 2));
    EXPECT_TRUE(pane->reminderTimeStackView()->isVisible());
    EXPECT_TRUE(console.containsPrefix("Date selected: 2030-01-02"));
}

// By keyboard alone: Tab to "📅", Space, type the day, month and year (moving
// between the sections as in any date field), Tab on to "Clear" and "⏰",
// Space, type the time, Tab on to Save: what was typed is stored.
TEST_F(AddEditTaskViewTest, ADateAndATimeTypedByKeyboardAloneAreSaved)
{
    // One way of typing a date and a time. A step is either text, typed character by character, or
    // a single key such as Tab, which text cannot express.
    struct Case
    {
        const char* what;
        QList<std::variant<QString, Qt::Key>> date; // typed into the due date
        QList<std::variant<QString, Qt::Key>> time;
    };
    // Within a date field Tab and Shift+Tab move between its sections, and Tab
    // from the last one leaves it; a full section moves on by itself.
    const Case cases[] = {
        {"digits only, each section full", {QString("25032031")}, {QString("0930")}},
        {"short sections ended by their separators", {QString("1/1/2031")}, {QString("1:5")}},
        {"Tab and Shift+Tab between the sections",
         {Qt::Key_Tab, Qt::Key_Tab, QString("2031"), Qt::Key_Backtab, Qt::Key_Backtab, QString("2503")},
         {Qt::Key_Tab, QString("30"), Qt::Key_Backtab, QString("09")}},
    };
    // The results by case, month first and with seconds of zero. "1/1/2031" and "1:5" are padded
    // to 01/01/2031 and 01:05. In the last case two Tabs reach the year, two Shift+Tabs return to
    // the day, and "2503" fills day 25 and, moving on by itself, month 03.
    const QString stored[] = {"03/25/2031 09:30:00", "01/01/2031 01:05:00", "03/25/2031 09:30:00"};
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The delegate is shared by all the cases, so its count starts again for each.
        delegate.closed = 0;
        auto pane = makePane();
        pane->show();
        // Qt gives keyboard focus only within the active window; without this focusWidget() could
        // be null and the keys would have no receiver.
        pane->activateWindow();
        QApplication::processEvents();
        pane->taskNameTextField()->setFocus(Qt::OtherFocusReason);
        // Each case gets its own name because the tasks of earlier cases stay in the store, and
        // the name is how this one is found again.
        QTest::keyClicks(pane->taskNameTextField(), QStringLiteral("Typed %1").arg(index));
        // Asks for the focused widget at each step instead of keeping one, so keys go where a real
        // keyboard would send them, even if a Tab has left the field.
        const auto type = [](const QList<std::variant<QString, Qt::Key>>& keys) {
            for (const auto& key : keys) {
                if (const auto* text = std::get_if<QString>(&key))
                    QTest::keyClicks(QApplication::focusWidget(), *text);
                else
                    QTest::keyClick(QApplication::focusWidget(), std::get<Qt::Key>(key));
            }
        };

        pane->noteTextArea()->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(pane->noteTextArea(), Qt::Key_Tab);
        // ASSERT, not EXPECT, at the steps that later keys build on: with the focus elsewhere, the
        // following keys would go to the wrong widget and bury the first failure under others.
        ASSERT_EQ(QApplication::focusWidget(), pane->calendarIconView());
        QTest::keyClick(pane->calendarIconView(), Qt::Key_Space);
        ASSERT_TRUE(pane->dateSelected());
        ASSERT_EQ(QApplication::focusWidget(), pane->dueDatePicker()) << "the new field has the keyboard";
        type(c.date);
        // Every case ends with the cursor in the year, so a single Tab leaves the field. In the
        // last case that is because the full day and month sections have moved the cursor on.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), pane->clearDueDateButton());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), pane->reminderIconView());
        QTest::keyClick(pane->reminderIconView(), Qt::Key_Space);
        ASSERT_EQ(QApplication::focusWidget(), pane->reminderTimePicker()) << "the new field has the keyboard";
        type(c.time);
        testsupport::render(pane.get(), QStringLiteral("add_task_dates_typed_%1").arg(index));
        // The same holds for the time: each case ends in the minutes, and one Tab goes on to Save.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), pane->saveButton());
        QTest::keyClick(pane->saveButton(), Qt::Key_Space);
        EXPECT_EQ(delegate.closed, 1);

        const auto tasks = store->objects<QMTask>().toList();
        const auto saved = std::find_if(tasks.begin(), tasks.end(),
                                        [&](const QMTask& t) { return t.name == QStringLiteral("Typed %1").arg(index); });
        ASSERT_NE(saved, tasks.end());
        EXPECT_EQ(saved->due_datetime, stored[index]);
        EXPECT_TRUE(saved->enable_reminder);
        ++index;
    }
}

// "Clear" pressed from the keyboard gives the keyboard back to "📅", which
// takes its place, and "📅" gives it to the date field again.
TEST_F(AddEditTaskViewTest, ClearingFromTheKeyboardLeavesTheFocusOnTheCalendarButton)
{
    auto pane = makePane();
    pane->show();
    pane->activateWindow();
    QApplication::processEvents();
    pane->calendarIconView()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(pane->calendarIconView(), Qt::Key_Space);
    // The first Tab goes from day to month, the second from month to year, and the third leaves
    // the field for "Clear".
    for (int section = 0; section < 3; ++section) // day, month, year, then on
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), pane->clearDueDateButton());
    QTest::keyClick(pane->clearDueDateButton(), Qt::Key_Space);
    EXPECT_FALSE(pane->dateSelected());
    // The button that was pressed is now hidden, so without a deliberate hand-over a keyboard user
    // would lose their place in the pane.
    EXPECT_EQ(QApplication::focusWidget(), pane->calendarIconView());
    QTest::keyClick(pane->calendarIconView(), Qt::Key_Space);
    EXPECT_EQ(QApplication::focusWidget(), pane->dueDatePicker());
}

TEST_F(AddEditTaskViewTest, CombinedDueDateTakesTheReminderHourAndMinute)
{
    auto pane = makePane();
    EXPECT_EQ(pane->combinedDueDate(), std::nullopt);
    pane->calendarClicked();
    // The seconds are set on purpose: with no reminder time the picker's own time is kept in full,
    // down to 16 seconds.
    pane->dueDatePicker()->setDateTime(QDateTime(QDate(2030, 5, 6), QTime(14, 15, 16)));
    EXPECT_EQ(pane->combinedDueDate(), QDateTime(QDate(2030, 5, 6), QTime(14, 15, 16)));
    pane->reminderTimeClicked();
    pane->reminderTimePicker()->setTime(QTime(8, 45, 30));
    // The date comes from one picker and the hour and minute from the other. Seconds are dropped,
    // so 8:45:30 gives 8:45:00.
    EXPECT_EQ(pane->combinedDueDate(), QDateTime(QDate(2030, 5, 6), QTime(8, 45, 0)));
}

TEST_F(AddEditTaskViewTest, DaylightSavingGapGivesTheNextExistingTime)
{
    // 2:30 on the morning the clocks go forward does not exist.
    QDate gapDay;
    // Searches a whole year, because the date of the change depends on the local time zone. gapDay
    // stays invalid if no day qualifies, and the test is then skipped.
    for (QDate d(2030, 1, 1); d.year() == 2030; d = d.addDays(1)) {
        // A time in the gap is invalid (Qt 6.4) or moved past it (later Qt).
        const QDateTime two(d, QTime(2, 30));
        if (!two.isValid() || two.time() != QTime(2, 30)) {
            gapDay = d;
            break;
        }
    }
    if (!gapDay.isValid())
        GTEST_SKIP() << "the local time zone has no gap at 2:30 (runs again with TZ set)";
    const QDateTime next = AddEditTaskView::nextExistingTime(gapDay, QTime(2, 30));
    EXPECT_EQ(next.date(), gapDay);
    // The first time after the gap, not the asked time moved by an hour: 2:30 gives 3:00 and not
    // 3:30. A time that exists, like 4:10 below, comes back unchanged.
    EXPECT_EQ(next.time(), QTime(3, 0));
    EXPECT_EQ(AddEditTaskView::nextExistingTime(gapDay, QTime(4, 10)).time(), QTime(4, 10));
}

TEST_F(AddEditTaskViewTest, ReloadFillsQueuedAndListsEachProjectOnce)
{
    makeProject("Home"); // a second project of the same name
    const QMProject third = makeProject("Errands");
    // Built by hand, since makePane runs the event loop and would hide that the filling is queued.
    auto pane = std::make_unique<AddEditTaskView>();
    pane->setProject(third);
    pane->reloadFields();
    pane->reloadFields();
    EXPECT_EQ(pane->changeProjectDropdown()->count(), 0) << "queued, not done at once";
    QApplication::processEvents();
    // "Home" from SetUp, the second "Home" and "Errands". Two reloads were queued, so a filling
    // that did not empty the list first would leave six.
    EXPECT_EQ(pane->changeProjectDropdown()->count(), 3);
    EXPECT_EQ(pane->changeProjectDropdown()->currentData().toString(), *third.oldId);
    EXPECT_FALSE(pane->changeProjectDropdown()->isEnabled()) << "adding: the task goes into the shown project";
    EXPECT_EQ(pane->titleLabel()->text(), "Add task");
    // Fully transparent stands for no colour picked; saving such a pane stores "clear".
    EXPECT_EQ(pane->colorPicker()->color().alpha(), 0);

    // A pane gone before its turn fills nothing and does not crash.
    auto gone = std::make_unique<AddEditTaskView>();
    // The queued filling is still waiting when the pane is destroyed, so it must not touch the
    // pane when its turn comes.
    gone->reloadFields();
    gone.reset();
    QApplication::processEvents();
}

TEST_F(AddEditTaskViewTest, EditOpensTheTaskAndSelectsItsProjectById)
{
    // Made after the "Home" of SetUp, so a choice by name would land on the other project, and a
    // save would then move the task there.
    const QMProject twin = makeProject("Home");
    // The angle brackets and the ampersand show that name and note are taken as plain text, not as
    // markup.
    const QMTask task = makeTask(twin, "Paint <door>", [](QMTask& t) {
        t.color = "#D2F29D";
        t.task_note = "Blue & white";
        t.estimate_interval = 4;
        t.due_datetime = "07/08/2030 18:20:00";
        t.enable_reminder = true;
    });
    auto pane = makePane(task);
    EXPECT_EQ(pane->titleLabel()->text(), "Edit task");
    EXPECT_EQ(pane->taskNameTextField()->text(), "Paint <door>");
    EXPECT_EQ(pane->noteTextArea()->toPlainText(), "Blue & white");
    EXPECT_EQ(pane->colorPicker()->color().name(), "#d2f29d");
    EXPECT_EQ(pane->estimatedIntervalTextField()->text(), "4");
    EXPECT_EQ(pane->completedIntervalLabel()->text(), "0");
    EXPECT_TRUE(pane->changeProjectDropdown()->isEnabled());
    EXPECT_EQ(pane->changeProjectDropdown()->currentData().toString(), *twin.oldId)
        << "the task's own project, not the first of that name";
    EXPECT_TRUE(pane->dateSelected());
    EXPECT_TRUE(pane->reminderTimeSelected());
    // The stored text is month first: 07/08/2030 is 8 July, not 7 August. Its time fills both
    // pickers.
    EXPECT_EQ(pane->dueDatePicker()->dateTime(), QDateTime(QDate(2030, 7, 8), QTime(18, 20)));
    EXPECT_EQ(pane->reminderTimePicker()->time(), QTime(18, 20));

    // Saved unchanged, it stays in its project.
    pane->saveTask();
    EXPECT_EQ(storedTask(*task.oldId)->project_id, twin.oldId);
    EXPECT_EQ(delegate.closed, 1);
}

TEST_F(AddEditTaskViewTest, TaskOfAProjectNotListedKeepsItsProject)
{
    // makeTask applies the edit after setting the project, so this identifier replaces the real
    // one.
    const QMTask task = makeTask(project, "Orphan", [](QMTask& t) { t.project_id = QString("MISSING"); });
    auto pane = makePane(task);
    EXPECT_EQ(pane->changeProjectDropdown()->currentIndex(), -1);
    // With nothing selected in the list, the save must fall back on the stored project instead of
    // writing an empty one.
    pane->saveTask();
    EXPECT_EQ(storedTask(*task.oldId)->project_id, "MISSING");
}

TEST_F(AddEditTaskViewTest, DueDateWithoutReminderShowsTheAlarmButtonWhateverCameBefore)
{
    const QMTask withReminder = makeTask(project, "A", [](QMTask& t) {
        t.due_datetime = "01/01/2031 10:00:00";
        t.enable_reminder = true;
    });
    const QMTask without = makeTask(project, "B", [](QMTask& t) { t.due_datetime = "01/01/2031 10:00:00"; });
    const QMTask unreadable = makeTask(project, "C", [](QMTask& t) { t.due_datetime = "soon"; });
    // One pane is used for all three tasks, starting with the one that has a reminder, so state
    // left over from an earlier task would show in the next.
    auto pane = makePane(withReminder);
    pane->show();
    pane->setTask(without);
    pane->reloadFields();
    QApplication::processEvents();
    EXPECT_TRUE(pane->reminderTimeStackView()->isVisible());
    EXPECT_FALSE(pane->reminderTimePicker()->isVisible());
    EXPECT_TRUE(pane->reminderIconView()->isVisible());
    EXPECT_FALSE(pane->reminderTimeSelected());

    pane->setTask(unreadable);
    pane->reloadFields();
    QApplication::processEvents();
    EXPECT_FALSE(pane->dateSelected());
    EXPECT_FALSE(pane->reminderTimeStackView()->isVisible());
    // "soon" cannot be read as a date and is shown as no date. Saving writes what is shown, so the
    // unreadable text is replaced by no due date at all.
    pane->saveTask();
    EXPECT_EQ(storedTask(*unreadable.oldId)->due_datetime, std::nullopt);
}

TEST_F(AddEditTaskViewTest, AddSavesTheFieldsSchedulesTheReminderAndAdvancesTheGuide)
{
    // The guide moves on only from the step it is at, so the test puts it at step 2 first; the
    // fixture has removed these keys.
    platform::UserDefaults::standard().set("isShowingStep2", true);
    auto pane = makePane();
    pane->taskNameTextField()->setText("Water <plants>");
    pane->noteTextArea()->setPlainText("Both rooms");
    pane->estimatedIntervalTextField()->setText("");
    pane->calendarClicked();
    // 07:00 differs from the reminder's 09:05, so the stored text shows which of the two times was
    // used.
    pane->dueDatePicker()->setDateTime(QDateTime(QDate(2031, 6, 1), QTime(7, 0)));
    pane->reminderTimeClicked();
    pane->reminderTimePicker()->setTime(QTime(9, 5));
    pane->saveTask();
    EXPECT_EQ(delegate.closed, 1);

    const auto tasks = store->objects<QMTask>().toList();
    ASSERT_EQ(tasks.size(), 1);
    const QMTask& stored = tasks.first();
    EXPECT_EQ(stored.name, "Water <plants>");
    EXPECT_EQ(stored.color, "clear") << "a colour never picked";
    EXPECT_EQ(stored.task_note, "Both rooms");
    EXPECT_EQ(stored.estimate_interval, 0) << "an empty estimate is 0";
    EXPECT_EQ(stored.project_id, project.oldId);
    EXPECT_EQ(stored.due_datetime, "06/01/2031 09:05:00");
    EXPECT_TRUE(stored.enable_reminder);
    EXPECT_FALSE(platform::UserDefaults::standard().boolValue("isShowingStep2"));
    EXPECT_TRUE(platform::UserDefaults::standard().boolValue("isShowingStep3"));

    // The request is added after saveTask has returned, so the test waits for it.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !notifications->pending.isEmpty(); }));
    const auto& request = notifications->pending.first();
    // Built from the record's _id and not from oldId, by which the tests look tasks up.
    EXPECT_EQ(request.identifier, "taskNotification-" + stored._id->toString());
    EXPECT_EQ(request.content.title, "Water <plants>");
    EXPECT_EQ(request.content.subtitle, "Both rooms");
    EXPECT_EQ(std::get<CalendarTrigger>(request.trigger).dateTime, QDateTime(QDate(2031, 6, 1), QTime(9, 5)));
}

TEST_F(AddEditTaskViewTest, AddWithoutPermissionSavesAndShowsTheAlert)
{
    notifications->status = AuthorizationStatus::Denied;
    auto pane = makePane();
    pane->taskNameTextField()->setText("Dentist");
    pane->calendarClicked();
    pane->reminderTimeClicked();
    pane->saveTask();
    // Checked before the event loop runs: the task is saved without waiting for the answer about
    // permission, and a refusal does not undo it.
    EXPECT_EQ(store->objects<QMTask>().size(), 1);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !alerts->shown.isEmpty(); }));
    EXPECT_EQ(alerts->shown.first().messageText, "Enable Notifications");
    EXPECT_TRUE(notifications->pending.isEmpty());
}

TEST_F(AddEditTaskViewTest, DateWithoutTimeStoresThePickerTimeAndSchedulesNothing)
{
    auto pane = makePane();
    pane->calendarClicked();
    pane->dueDatePicker()->setDateTime(QDateTime(QDate(2031, 2, 3), QTime(16, 17, 18)));
    pane->saveTask();
    const QMTask stored = *store->objects<QMTask>().first();
    EXPECT_EQ(stored.due_datetime, "02/03/2031 16:17:18");
    EXPECT_FALSE(stored.enable_reminder);
    // Absence can only be checked after giving a queued request time to arrive. The list of added
    // requests is read because, unlike the pending one, it never shrinks.
    testsupport::processEventsFor(50);
    EXPECT_TRUE(notifications->added.isEmpty());
}

TEST_F(AddEditTaskViewTest, EditWritesTheReminderFlagBothWaysAndRemovesAStaleReminder)
{
    const QMTask task = makeTask(project, "Run", [](QMTask& t) {
        t.due_datetime = "03/04/2031 06:30:00";
        t.enable_reminder = true;
    });
    // makeTask only writes the record, so the reminder is scheduled here to give the pane
    // something to replace or remove.
    scheduleTaskReminder(task, QDateTime(QDate(2031, 3, 4), QTime(6, 30)));
    ASSERT_EQ(notifications->pending.size(), 1);

    // Saved unchanged: replaced, still one.
    auto pane = makePane(task);
    pane->saveTask();
    testsupport::processEventsFor(30);
    // The recorder drops a pending request with the same identifier before adding the new one, so
    // a count of 1 shows that the identifier stayed the same over the save.
    EXPECT_EQ(notifications->pending.size(), 1);
    EXPECT_TRUE(storedTask(*task.oldId)->enable_reminder);

    // The date cleared: no due date, reminder switched off and removed.
    pane->setTask(storedTask(*task.oldId));
    pane->reloadFields();
    QApplication::processEvents();
    // Clearing does not reset the reminder flag, so the save itself has to see that no date is
    // left, switch the reminder off and remove the pending request.
    pane->clearDueDateButtonClicked();
    pane->saveTask();
    testsupport::processEventsFor(30);
    auto stored = storedTask(*task.oldId);
    EXPECT_EQ(stored->due_datetime, std::nullopt);
    EXPECT_FALSE(stored->enable_reminder);
    EXPECT_TRUE(notifications->pending.isEmpty());
}

TEST_F(AddEditTaskViewTest, SaveWithoutTimeRemovesThePendingReminder)
{
    const QMTask task = makeTask(project, "Call", [](QMTask& t) {
        t.due_datetime = "03/04/2031 06:30:00";
        t.enable_reminder = true;
    });
    scheduleTaskReminder(task, QDateTime(QDate(2031, 3, 4), QTime(6, 30)));
    // The reminder was switched off, and the one scheduled is still pending.
    auto edited = *storedTask(*task.oldId);
    // Changes the record behind the reminder's back, leaving the store and the pending requests in
    // disagreement.
    store->write([&] {
        edited.enable_reminder = false;
        store->update(edited);
    });
    auto pane = makePane(edited);
    EXPECT_FALSE(pane->reminderTimeSelected());
    pane->saveTask();
    // No waiting here: a save without a reminder removes the pending request before saveTask
    // returns.
    EXPECT_TRUE(notifications->pending.isEmpty());
    EXPECT_FALSE(storedTask(*task.oldId)->enable_reminder);
}

// The pane is open when another computer's edit of the task arrives: a save
// writes what the person changed and keeps the rest as stored now.
TEST_F(AddEditTaskViewTest, SaveKeepsEditsOfOtherFieldsThatArrivedWhileOpen)
{
    const QMTask task = makeTask(project, "Paint", [](QMTask& t) {
        t.task_note = "Blue";
        t.estimate_interval = 2;
    });
    // The pane takes its values now: "Paint", "Blue" and 2. It is not reloaded after the change
    // below, so its name and estimate fields are out of date when it saves.
    auto pane = makePane(task);
    auto arrived = *storedTask(*task.oldId);
    store->write([&] {
        arrived.name = "Paint the gate";
        arrived.estimate_interval = 5;
        arrived.task_note = "Blue, from elsewhere";
        store->update(arrived);
    });
    pane->noteTextArea()->setPlainText("Blue and white");
    pane->saveTask();
    const auto stored = storedTask(*task.oldId);
    // The name field still reads "Paint", but that equals the value the pane opened with, so it
    // counts as untouched and the stored name stands. The note differs from its opening value and
    // wins, even over a newer stored note.
    EXPECT_EQ(stored->name, "Paint the gate");
    EXPECT_EQ(stored->estimate_interval, 5);
    EXPECT_EQ(stored->task_note, "Blue and white") << "the person's own change is saved";
    EXPECT_EQ(delegate.closed, 1);
}

TEST_F(AddEditTaskViewTest, FailedSaveKeepsThePaneOpenWithItsInput)
{
    // Add: no store open.
    auto pane = makePane();
    pane->taskNameTextField()->setText("Keep me");
    pane->calendarClicked();
    pane->reminderTimeClicked();
    // Held in a local so the same store can be put back once the save has failed for want of one.
    auto realm = manager().realm;
    manager().realm.reset();
    platform::Console::Capture console;
    pane->saveTask();
    manager().realm = realm;
    EXPECT_EQ(delegate.closed, 0);
    ASSERT_EQ(alerts->shown.size(), 1);
    EXPECT_EQ(alerts->shown.first().messageText, "An error occurred while saving the task");
    EXPECT_EQ(alerts->shown.first().informativeText, "Please try again");
    EXPECT_EQ(pane->taskNameTextField()->text(), "Keep me");
    // Gives a wrongly queued reminder time to appear before its absence is checked.
    testsupport::processEventsFor(30);
    EXPECT_TRUE(notifications->added.isEmpty());
    EXPECT_FALSE(platform::UserDefaults::standard().boolValue("isShowingStep3"));

    // Edit: the task was deleted meanwhile.
    const QMTask task = makeTask(project, "Gone soon");
    // Opened before the task is removed, so the pane holds a task that the store no longer has.
    auto editPane = makePane(task);
    store->write([&] { store->remove(store->objects<QMTask>().filter("oldId == %@", {*task.oldId})); });
    editPane->taskNameTextField()->setText("Renamed");
    editPane->saveTask();
    EXPECT_EQ(delegate.closed, 0);
    // The alert from the failed add is still in the list, so this is the second.
    EXPECT_EQ(alerts->shown.size(), 2);
    EXPECT_EQ(editPane->taskNameTextField()->text(), "Renamed");
}

TEST_F(AddEditTaskViewTest, EstimateTooLargeIsRefusedWithAMessage)
{
    auto pane = makePane();
    // Twenty digits are more than a 64-bit integer can hold (about 9.2e18), so this tests text
    // that cannot be converted at all. setText puts it in without the field's own check.
    pane->estimatedIntervalTextField()->setText("99999999999999999999");
    pane->saveTask();
    EXPECT_EQ(delegate.closed, 0);
    EXPECT_TRUE(store->objects<QMTask>().isEmpty());
    ASSERT_EQ(alerts->shown.size(), 1);
    EXPECT_EQ(alerts->shown.first().messageText, AddEditTaskView::estimateErrorTitle);

    // A count the service keeps: one over the bound is refused even when set
    // around the field's own check, and typing never gets past it.
    pane->estimatedIntervalTextField()->setText("1000");
    pane->saveTask();
    EXPECT_TRUE(store->objects<QMTask>().isEmpty());
    EXPECT_EQ(alerts->shown.size(), 2);
    pane->estimatedIntervalTextField()->clear();
    // The first three digits are taken and the last two refused, which leaves 999, the bound
    // itself, and that is accepted.
    QTest::keyClicks(pane->estimatedIntervalTextField(), "99999");
    EXPECT_EQ(pane->estimatedIntervalTextField()->text(), "999");
    pane->saveTask();
    EXPECT_EQ(store->objects<QMTask>().first()->estimate_interval, AddEditTaskView::maximumEstimate);
}

TEST_F(AddEditTaskViewTest, AStoredEstimateOverTheBoundBlocksOnlyAnEditOfTheEstimate)
{
    // Written elsewhere (another computer, an older version): over what the field takes.
    const QMTask task = makeTask(project, "Long haul", [](QMTask& t) { t.estimate_interval = 1500; });
    auto pane = makePane(task);
    EXPECT_EQ(pane->estimatedIntervalTextField()->text(), "1500");
    // The estimate field still holds the 1500 it was filled with, so the bound is not applied to
    // it and the rename goes through.
    pane->taskNameTextField()->setText("Long haul, renamed");
    pane->saveTask();
    EXPECT_TRUE(alerts->shown.isEmpty());
    EXPECT_EQ(delegate.closed, 1);
    EXPECT_EQ(storedTask(*task.oldId)->name, "Long haul, renamed");
    EXPECT_EQ(storedTask(*task.oldId)->estimate_interval, 1500);

    // The estimate itself edited: the bound holds, and nothing is saved.
    auto again = makePane(*storedTask(*task.oldId));
    // Just 1 more than the stored value, but now the person's own change, so the bound of 999
    // applies. The refusal covers the whole save, and the note is not written either.
    again->estimatedIntervalTextField()->setText("1501");
    again->noteTextArea()->setPlainText("not saved");
    again->saveTask();
    ASSERT_EQ(alerts->shown.size(), 1);
    EXPECT_EQ(alerts->shown.first().messageText, AddEditTaskView::estimateErrorTitle);
    // Still the 1 from the first pane's save; the refused one adds nothing.
    EXPECT_EQ(delegate.closed, 1);
    EXPECT_EQ(storedTask(*task.oldId)->estimate_interval, 1500);
    EXPECT_NE(storedTask(*task.oldId)->task_note, "not saved");
    again->estimatedIntervalTextField()->setText("12");
    again->saveTask();
    EXPECT_EQ(storedTask(*task.oldId)->estimate_interval, 12);
}

TEST_F(AddEditTaskViewTest, DeleteRemovesTheTaskAndItsReminderOrShowsTheError)
{
    const QMTask task = makeTask(project, "Bin");
    scheduleTaskReminder(task, QDateTime::currentDateTime().addDays(1));
    auto pane = makePane(task);
    pane->deleteButton()->click();
    // Checked before the event loop has run: the deletion answers later, so a caller must not
    // expect the pane to be closed when the click returns.
    EXPECT_EQ(delegate.closed, 0) << "answered on the main queue";
    ASSERT_TRUE(testsupport::waitUntil([&] { return delegate.closed == 1; }));
    EXPECT_FALSE(storedTask(*task.oldId).has_value());
    EXPECT_TRUE(notifications->pending.isEmpty());

    // Adding, no task: "Task not found", the pane stays.
    auto adding = makePane();
    adding->deleteButton()->click();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !alerts->shown.isEmpty(); }));
    EXPECT_EQ(alerts->shown.first().messageText, "Error");
    EXPECT_EQ(alerts->shown.first().informativeText, "Task not found");
    // Still 1, from the first pane: a failed deletion shows the error and closes nothing.
    EXPECT_EQ(delegate.closed, 1);
}

TEST_F(AddEditTaskViewTest, ReturnSavesOnlyFromTheNameField)
{
    auto pane = makePane();
    pane->show();
    QApplication::setActiveWindow(pane.get());
    pane->taskNameTextField()->setText("Enter");
    // In the note Return starts a new line, and in the estimate it must not save either.
    QTest::keyClick(pane->noteTextArea(), Qt::Key_Return);
    QTest::keyClick(pane->estimatedIntervalTextField(), Qt::Key_Return);
    EXPECT_EQ(delegate.closed, 0);
    EXPECT_TRUE(store->objects<QMTask>().isEmpty());

    platform::Console::Capture console;
    QTest::keyClick(pane->taskNameTextField(), Qt::Key_Return);
    // Return in a line edit both presses Return and ends the editing. Were both to save, the
    // counts here and below would be 2.
    EXPECT_EQ(delegate.closed, 1);
    EXPECT_EQ(store->objects<QMTask>().size(), 1) << "saved once";
    EXPECT_TRUE(console.contains("controlTextDidEndEditing"));
}

TEST_F(AddEditTaskViewTest, NoteTakesPlainTextOnly)
{
    auto pane = makePane();
    // The clipboard takes ownership of this in setMimeData, so the test does not delete it.
    auto* rich = new QMimeData;
    rich->setHtml("<b>bold</b> text");
    // Both forms are offered, as a browser or word processor would, so the note has to choose the
    // plain one.
    rich->setText("bold text");
    EXPECT_FALSE(pane->noteTextArea()->acceptRichText());
    QApplication::clipboard()->setMimeData(rich);
    pane->noteTextArea()->paste();
    EXPECT_EQ(pane->noteTextArea()->toPlainText(), "bold text");
    // Qt writes bold text as font-weight:700 in its HTML, so this finds formatting that
    // toPlainText() would hide.
    EXPECT_FALSE(pane->noteTextArea()->toHtml().contains("font-weight:700"));
}

TEST_F(AddEditTaskViewTest, CloseAndCancelOnlyClose)
{
    auto pane = makePane();
    pane->closeButton()->click();
    pane->cancelButton()->click();
    // One call for each button: the pane only tells its delegate, and it is the delegate that
    // takes the pane away.
    EXPECT_EQ(delegate.closed, 2);
    EXPECT_TRUE(store->objects<QMTask>().isEmpty());
}

// The borderless buttons show the keyboard on them by the accent ring just
// outside, which goes when the keyboard moves on, in either theme.
TEST_F(AddEditTaskViewTest, TheKeyboardOnABorderlessButtonShowsTheFocusRing)
{
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        setDark(dark);
        auto pane = makePane();
        pane->show();
        QApplication::setActiveWindow(pane.get());
        // Read after setDark, so the colour is the one for the theme being tested.
        const QString accent = FocusRing::color().name();
        // The three pixels left of the button, half way down, in the pane's picture.
        const auto ringed = [&](QPushButton* button, const QString& picture) {
            const QImage image = testsupport::render(pane.get(), picture);
            for (int dx = 1; dx <= 3; ++dx) {
                // A single matching pixel is enough, so the check does not depend on how thick the
                // ring is or exactly how far out it lies.
                if (image.pixelColor(button->mapTo(pane.get(), QPoint(-dx, button->height() / 2))).name() == accent)
                    return true;
            }
            return false;
        };
        // "📅" by Tab from the note, as a keyboard user gets there.
        pane->noteTextArea()->setFocus(Qt::TabFocusReason);
        // The same spot is looked at without the focus first; otherwise an accent-coloured pixel
        // that is always there would pass for a ring.
        EXPECT_FALSE(ringed(pane->calendarIconView(), "add_task_calendar_unfocused"));
        QTest::keyClick(pane->noteTextArea(), Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), pane->calendarIconView());
        EXPECT_TRUE(ringed(pane->calendarIconView(), dark ? "add_task_calendar_focus_dark" : "add_task_calendar_focus_light"));
        // "⏰", which "📅" brings into sight.
        QTest::keyClick(pane->calendarIconView(), Qt::Key_Space);
        // Pressing "📅" moved the focus into the date field, so "⏰" is visible here but does not
        // have the keyboard.
        EXPECT_FALSE(ringed(pane->reminderIconView(), "add_task_reminder_unfocused"));
        pane->reminderIconView()->setFocus(Qt::TabFocusReason);
        EXPECT_TRUE(ringed(pane->reminderIconView(), "add_task_reminder_focus"));
        for (QPushButton* button : {pane->closeButton(), pane->deleteButton()}) {
            SCOPED_TRACE(button->accessibleName().toStdString());
            EXPECT_FALSE(ringed(button, "add_task_title_unfocused"));
            button->setFocus(Qt::TabFocusReason);
            EXPECT_TRUE(ringed(button, "add_task_title_focus"));
            // Moving the focus away removes the ring and also leaves the next button of the loop
            // to start unfocused.
            pane->taskNameTextField()->setFocus(Qt::TabFocusReason);
            EXPECT_FALSE(ringed(button, "add_task_title_unfocused"));
        }
    }
    setDark(false);
}

} // namespace
