// The Tasks page: the split between the panes, the sheets it presents for the
// project list, the account area on show and what reaches the task pane.
#include "ProjectPageFixture.h"

#include "app/DefaultsSetup.h"
#include "app/ContentManagerViewController.h"
#include "app/MainStoryboard.h"
#include "app/MainWindow.h"
#include "platform/Storyboard.h"
#include "platform/Console.h"
#include "services/SessionManager.h"
#include "ui/signin/SignInViewController.h"
#include "ui/kit/EnterTextField.h"
#include "ui/tasks/AddEditTaskView.h"
#include "ui/tasks/AddProjectViewController.h"
#include "ui/tasks/ElidingLabel.h"
#include "ui/tasks/KanbanColumnView.h"
#include "ui/tasks/KanbanTaskCollectionViewItem.h"
#include "ui/tasks/TaskCollectionViewItem.h"
#include "ui/tasks/TaskItemParts.h"
#include "ui/tasks/ProjectCollectionViewItem.h"
#include "ui/tasks/ProjectListView.h"
#include "ui/tasks/RightPaneView.h"
#include "ui/tasks/TaskViewController.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTest>

using namespace testsupport;

namespace {

class TaskPageTest : public ProjectPageFixture
{
protected:
    void TearDown() override
    {
        // The flag lives on a shared object and so outlasts the test that sets it. Left at true,
        // it would let a later test's page fill its account area when that test expects the state
        // before configuration.
        SessionManager::shared()._isFirebaseConfigured = false;
        ProjectPageFixture::TearDown();
    }

    // Shows the window as it opens and answers the task pane of its Tasks page.
    static RightPaneView* showTasksPane(MainWindow& window)
    {
        // The window must be shown and given time before the page is looked up. The answer is null
        // when the current controller is not the Tasks page, so callers assert on it before use.
        window.show();
        processEventsFor(50);
        auto* page = qobject_cast<TaskViewController*>(window.viewController()->contentManagerViewController()->currentViewController());
        return page ? page->rightPane() : nullptr;
    }

    std::unique_ptr<TaskViewController> makePage(QSize size = {1024, 700})
    {
        // The page stands alone here, without a main window. It gets its size before it is shown,
        // so the first layout already works with the final width. The caller owns the page, and it
        // goes when the test's pointer does.
        auto page = std::make_unique<TaskViewController>();
        page->resize(size);
        page->show();
        processEventsFor(30);
        return page;
    }
};

TEST_F(TaskPageTest, TheDividerStaysBetween225And400AndTheListKeepsItsWidth)
{
    const auto page = makePage();
    QSplitter* split = page->splitView();
    EXPECT_EQ(split->widget(0), page->leftPane());
    EXPECT_EQ(split->widget(1), page->rightPane());
    // Nothing has moved the divider yet, so this is the width the list opens with, which is also
    // its lower limit.
    EXPECT_EQ(page->leftPane()->width(), 225);
    EXPECT_EQ(split->handleWidth(), 1);

    // The three requests each add up to the page's 1024 and probe both limits: 100 is raised to
    // 225, 600 is cut to 400, and 300 lies between them and is kept.
    split->setSizes({100, 924});
    EXPECT_EQ(page->leftPane()->width(), 225);
    split->setSizes({600, 424});
    EXPECT_EQ(page->leftPane()->width(), 400);
    split->setSizes({300, 724});
    EXPECT_EQ(page->leftPane()->width(), 300);

    // Growing and shrinking the page must leave the list at the 300 set last, with the task pane
    // taking the whole difference. At 1400 wide the pane gets 1400 - 300 - 1 = 1099, at 900 it
    // gets 599.
    for (const QSize size : {QSize(1400, 800), QSize(900, 600)}) {
        page->resize(size);
        processEventsFor(10);
        EXPECT_EQ(page->leftPane()->width(), 300);
        EXPECT_EQ(page->rightPane()->width(), size.width() - 300 - split->handleWidth());
    }
}

TEST_F(TaskPageTest, TheFirstProjectReachesTheTaskPaneAndSelectionsFollow)
{
    addProject("First");
    const auto second = manager().addProject("Second");
    // The capture has to start before the page exists, because the first project is selected, and
    // the line about it written, while the page is being made.
    platform::Console::Capture out;
    const auto page = makePage();
    ASSERT_TRUE(page->rightPane()->project());
    EXPECT_EQ(page->rightPane()->project()->name, "First");
    EXPECT_TRUE(out.contains("Project selected: First"));

    // A selection closes the add pane and shows the project in the current mode.
    page->rightPane()->openAddPaneView();
    processEventsFor(10);
    // Index 1 is "Second", the project added later. The row is marked and then the handler is
    // called directly, so the checks below cover what the handler does without a mouse click.
    page->leftPane()->projectsCollectionView()->selectItem(1);
    page->leftPane()->handleProjectSelection(1);
    EXPECT_EQ(page->rightPane()->project()->name, "Second");
    EXPECT_FALSE(page->rightPane()->addPaneView()->isVisible());
    EXPECT_TRUE(page->rightPane()->isObservingTasks());

    // With every project gone, the task pane shows none.
    manager().deleteProject(*second->oldId);
    // "Second" is already gone, so the first project in the store is now "First".
    manager().deleteProject(*store->objects<QMProject>().first()->oldId);
    // The deletions went straight to the manager, so the test posts the notification itself. No
    // events run between the post and the checks, so the page has to react within the post.
    platform::NotificationCenter::defaultCenter().post(NotificationNames::projectDeleted);
    EXPECT_FALSE(page->rightPane()->project());
    EXPECT_FALSE(page->rightPane()->isObservingTasks());
}

TEST_F(TaskPageTest, TheSignInSheetClosesOnASuccessfulSignInOnly)
{
    const auto page = makePage();
    page->leftPane()->findChild<QPushButton*>("signInButton")->click();
    processEventsFor(20);
    const auto sheets = openSheets<SignInViewController>();
    ASSERT_EQ(sheets.size(), 1);
    // The page keeps hold of the sheet it presented. That is what lets it close the right one
    // later, and it must be empty again once the sheet is gone.
    EXPECT_EQ(page->signInVC(), sheets[0]);
    EXPECT_EQ(sheets[0]->window()->size(), SignInViewController::contentSize);

    // Capturing begins only now, so the comparison below sees what the sign-in writes and nothing
    // from opening the page or the sheet.
    platform::Console::Capture out;
    platform::NotificationCenter::defaultCenter().post(NotificationNames::didSignInNotification);
    processEventsFor(20);
    EXPECT_TRUE(openSheets<SignInViewController>().isEmpty());
    EXPECT_FALSE(page->signInVC());
    // The whole list is compared, so a second line, as from a handler that ran twice, would fail
    // as well.
    EXPECT_EQ(out.lines(), QStringList{"handleLoginEvent."});

    // Closed by its own button: a later success has nothing to close.
    page->leftPaneDidRequestSignIn();
    processEventsFor(20);
    ASSERT_EQ(openSheets<SignInViewController>().size(), 1);
    openSheets<SignInViewController>()[0]->closeButton()->click();
    processEventsFor(20);
    EXPECT_FALSE(page->signInVC());
    // The line from the first success is still in the capture. Without clearing it, the next
    // comparison would find two lines even when the handler ran once.
    out.clear();
    platform::NotificationCenter::defaultCenter().post(NotificationNames::didSignInNotification);
    // The handler still runs and writes its line with no sheet open, so it has to cope with an
    // empty sign-in controller.
    EXPECT_EQ(out.lines(), QStringList{"handleLoginEvent."});

    page->leftPaneDidRequestAddProject();
    processEventsFor(20);
    const auto projectSheets = openSheets<AddProjectViewController>();
    ASSERT_EQ(projectSheets.size(), 1);
    EXPECT_EQ(projectSheets[0]->window()->size(), AddProjectViewController::contentSize);
    EXPECT_EQ(projectSheets[0]->popupHeaderLabel()->text(), "ADD PROJECT");
}

TEST_F(TaskPageTest, TheFirstGuideStepComesBackWhenTheProjectSheetClosesWithoutAProject)
{
    // The flag must be set before the page is made, since the guide step is expected as soon as
    // the page is up.
    platform::UserDefaults::standard().set(GuideFlags::isShowingStep1, true);
    const auto page = makePage();
    ASSERT_TRUE(page->leftPane()->instructionView());
    page->leftPane()->addButton()->click();
    processEventsFor(20);
    // The step gives way while the sheet is open, so its return after closing is a real change and
    // not a view that merely stayed.
    EXPECT_FALSE(page->leftPane()->instructionView());
    const auto sheets = openSheets<AddProjectViewController>();
    ASSERT_EQ(sheets.size(), 1);
    sheets[0]->closeButton()->click();
    processEventsFor(50);
    EXPECT_TRUE(page->leftPane()->instructionView());
}

TEST_F(TaskPageTest, ShowingThePageFillsTheAccountAreaOnceTheServicesAreConfigured)
{
    cloud::AuthUser user;
    user.uid = "u1";
    user.displayName = "Grace";
    // The user is signed in before either page is made. The first page must still offer the
    // sign-in, which shows that the configured flag decides before the user does.
    auth->user = user;

    const auto before = makePage();
    EXPECT_EQ(before->leftPane()->currentInterfaceView()->objectName(), "signInView") << "not configured yet";

    SessionManager::shared()._isFirebaseConfigured = true;
    const auto page = makePage();
    QWidget* area = page->leftPane()->currentInterfaceView();
    ASSERT_EQ(area->objectName(), "signedInView");
    EXPECT_EQ(area->findChild<ElidingLabel*>("userNameLabel")->text(), "Grace");

    auth->user.reset();
    // The account area is filled when the page is shown, so the same page is hidden and shown
    // again to make it look at the user, who is now missing.
    page->hide();
    page->show();
    EXPECT_EQ(page->leftPane()->currentInterfaceView()->objectName(), "signInView");
}

TEST_F(TaskPageTest, RendersInBothThemes)
{
    DefaultsSetup::registerFonts();
    addProject("Garden");
    for (const bool dark : {false, true}) {
        // The theme is set before the page is built, and each pass builds a new page, so nothing
        // carries over from the light one to the dark one.
        setDark(dark);
        const auto page = makePage({1024, 728});
        processEventsFor(200);
        const QImage image = render(page.get(), dark ? "task_page_dark" : "task_page_light");
        EXPECT_FALSE(image.isNull());
        // Below the rows the list's clip view shows its system yellow.
        const QWidget* clip = page->leftPane()->projectsCollectionView()->viewport();
        // The sample point is in the middle of the list and 10 pixels above its lower edge, well
        // below the single project row. It is mapped to page coordinates because the picture is of
        // the whole page.
        const QPoint empty = clip->mapTo(page.get(), QPoint(clip->width() / 2, clip->height() - 10));
        // The picture may hold more pixels than the page has units, so the point is scaled by the
        // ratio of the widths. With a picture 2048 wide for a page of 1024, the point (112, 700)
        // is read at (224, 1400).
        EXPECT_EQ(QColor(image.pixel(empty * image.width() / page->width())), dark ? QColor("#FFD60A") : QColor("#FFCC00"));
        const QStringList texts = visibleTexts(page.get());
        // The texts are compared whole, so the two no-break spaces in front of "Add project" are
        // part of what must be on show.
        for (const QString& text : {QString("Garden"), QString("Sign in"), QString("\u00A0\u00A0Add project")})
            EXPECT_TRUE(texts.contains(text)) << text.toStdString();
        const QStringList clipped = clippedTexts(page->leftPane());
        EXPECT_TRUE(clipped.isEmpty()) << clipped.join(", ").toStdString();
    }
}

// How many pixels of the picture within the widget's frame are near the colour.
int pixelsNear(const QImage& image, QWidget* root, QWidget* w, const QColor& color)
{
    // The frame is not cut to the picture, so the widget has to lie inside the root; for a point
    // outside, Qt warns and gives an invalid colour.
    const QRect frame(w->mapTo(root, QPoint(0, 0)), w->size());
    const double scale = double(image.width()) / root->width();
    int count = 0;
    // The bottom of a QRect is its last row, top + height - 1, hence the + 1. A widget 20 high at
    // 10 covers rows 10 to 29 at scale 1, and 20 to 59 at scale 2. The columns work the same way.
    for (int y = int(frame.top() * scale); y < int((frame.bottom() + 1) * scale); ++y)
        for (int x = int(frame.left() * scale); x < int((frame.right() + 1) * scale); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The differences of the three channels are summed, and the comparison adds 1 or 0.
            // Against #505C6C, which is (80, 92, 108), a pixel (90, 100, 120) differs by 10 + 8 +
            // 12 = 30 and counts. The slack lets in the softened edges of drawn letters.
            count += qAbs(c.red() - color.red()) + qAbs(c.green() - color.green()) + qAbs(c.blue() - color.blue()) < 60;
        }
    return count;
}

// The window as it opens, in both themes: the board without and with the add
// pane, a due date set in the pane. Each card shows its due date, at least as
// "MM/dd", and the start of its name; the column titles are whole, the columns
// scrolling sideways where they would be too narrow; the pane's "Clear" is a
// readable button inside the pane.
TEST_F(TaskPageTest, TheDefaultWindowShowsCardNamesAndTheDueDateRowInsideThePane)
{
    DefaultsSetup::registerFonts();
    const QMProject work = *manager().addProject("Work");
    const auto column = [&](const QString& name) {
        // The columns come with the project, so none are created here. The result is used
        // unchecked, so the name must be one of those columns.
        return *store->objects<QMCard>().filter("project_id == %@ AND name == %@", {*work.oldId, name}).first()->oldId;
    };
    for (const auto& [name, columnName] : std::vector<std::pair<QString, QString>>{
             {"Write the report", "To Do"}, {"Write quarterly report", "To Do"}, {"Call the bank", "Doing"},
             {"Plan the week", "Done"}}) {
        QMTask task;
        task.name = name;
        task.project_id = work.oldId;
        task.due_datetime = "12/31/2025 09:30:00";
        const auto stored = manager().addTask(task);
        ASSERT_TRUE(stored);
        // A task needs its stored id before it can be moved to a column. The result is two cards
        // in "To Do" and one each in "Doing" and "Done", four in all.
        manager().updateTaskCard(*stored->oldId, column(columnName));
    }
    // One storyboard serves the windows of both passes. It is declared outside the loop so that it
    // outlives them, and its controllers are registered before the first window asks for any.
    platform::Storyboard storyboard{"Main"};
    MainStoryboard::registerControllers(storyboard);
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        setDark(dark);
        const QString theme = dark ? "dark" : "light";
        const QColor text = dark ? QColor("#FFFFFF") : QColor("#505C6C");
        MainWindow window(&storyboard);
        RightPaneView* pane = showTasksPane(window);
        ASSERT_NE(pane, nullptr);
        pane->viewModeSwitch()->click();
        processEventsFor(20);

        // The check runs twice per pass, on the board alone and beside the add pane. It reads the
        // widgets as they are now, so the picture handed in must have been taken in the same
        // state. An ASSERT in here leaves only this lambda, not the test.
        const auto checkCards = [&](const QImage& image) {
            const auto cards = pane->kanbanView()->findChildren<KanbanTaskCollectionViewItem*>();
            ASSERT_EQ(cards.size(), 4);
            const QRect sight(QPoint(0, 0), pane->kanbanView()->findChild<QScrollArea*>()->viewport()->size());
            for (KanbanTaskCollectionViewItem* card : cards) {
                TaskItemTextField* name = card->projectNameTextField();
                TaskItemTextField* due = card->dueDateTextField();
                SCOPED_TRACE(name->text().toStdString());
                EXPECT_TRUE(name->isVisible());
                ASSERT_TRUE(due->isVisible()) << "the date always shows";
                EXPECT_TRUE(due->shownText() == "12/31/2025" || due->shownText() == "12/31") << due->shownText().toStdString();
                // Taking away the ellipsis leaves the part of the name that is really shown.
                // "Write quar…" becomes "Write quar", a true start of the name with 10 characters;
                // fewer than 5 would say too little.
                const QString shown = name->shownText().remove(QChar(0x2026));
                EXPECT_TRUE(name->text().startsWith(shown) && shown.size() >= 5) << shown.toStdString();
                if (name->shownText() != name->text())
                    EXPECT_EQ(card->toolTip(), name->text());
                const QWidget* viewport = pane->kanbanView()->findChild<QScrollArea*>()->viewport();
                // Only names lying fully within the scrolled view must have pixels in the picture.
                // A card scrolled away or cut at the edge still has a frame, but what is drawn
                // there need not be its name.
                if (sight.contains(QRect(name->mapTo(viewport, QPoint(0, 0)), name->size())))
                    EXPECT_GT(pixelsNear(image, &window, name, text), 5) << "the name is drawn";
            }
            for (KanbanColumnView* column : pane->columnViews()) {
                QLabel* title = column->titleLabel();
                // The size hint is the width the label needs for its full text, so a narrower
                // label would mean a cut title.
                EXPECT_GE(title->width(), title->sizeHint().width()) << title->text().toStdString() << " is whole";
            }
        };
        checkCards(render(&window, "default_window_board_" + theme));

        pane->addNewTaskButton()->click();
        processEventsFor(20);
        AddEditTaskView* addPane = pane->addPaneView();
        // The click on the calendar gives the new task a due date, which brings up the row with
        // the "Clear" button tested below.
        addPane->calendarIconView()->click();
        processEventsFor(20);
        const QImage image = render(&window, "default_window_board_add_" + theme);
        // The open pane takes width from the board, so the cards and column titles are checked
        // again under the tighter layout.
        checkCards(image);

        QPushButton* clear = addPane->clearDueDateButton();
        ASSERT_TRUE(clear->isVisible());
        const QRect clearFrame(clear->mapTo(addPane, QPoint(0, 0)), clear->size());
        EXPECT_TRUE(addPane->rect().contains(clearFrame)) << "inside the pane";
        QWidget* nameField = addPane->taskNameTextField();
        // Both sides name the last pixel column, since QRect's right edge is left + width - 1;
        // that is why the field's own edge is taken at width - 1.
        EXPECT_LE(clearFrame.right(), nameField->mapTo(addPane, QPoint(nameField->width() - 1, 0)).x())
            << "within the rows' width";
        // The fields' background with the title drawn on it in the theme's text colour; nothing black.
        const QColor field = dark ? QColor("#2A2A2C") : QColor("#FFFFFF");
        const int area = clear->width() * clear->height();
        // For a button of 60 by 20 the area is 1200, so at scale 1 more than 600 pixels must be
        // near the field colour and, in the light theme, fewer than 120 near black.
        EXPECT_GT(pixelsNear(image, &window, clear, field), area / 2);
        EXPECT_GT(pixelsNear(image, &window, clear, text), 10) << "its title is readable";
        // The light theme's own colours cannot trip this: its text colour is 80 + 92 + 108 = 280
        // away from black and the white field 765, both far over the limit of 60.
        if (!dark)
            EXPECT_LT(pixelsNear(image, &window, clear, Qt::black), area / 10);
        const QStringList clipped = clippedTexts(addPane);
        EXPECT_TRUE(clipped.isEmpty()) << clipped.join(", ").toStdString();
    }
}

// The add/edit pane in the window as it opens, in both themes: empty for a new
// task, and filled from a task with a due date and a reminder. Every text is
// whole and the edited task's values are on show.
// Keyboard round trips through the window as it opens: Tab visits the project
// rows and the task rows in the order they show, also after a card was moved
// on the board and the list came back (rows are reused for other tasks then);
// and when the add pane closes after Return, the focus is back where the person
// was: on "ADD NEW TASK" after a new task, on the task's row after an edit.
TEST_F(TaskPageTest, TheKeyboardFollowsTheRowsOnScreenAndComesBackFromTheAddPane)
{
    const QMProject home = makeProject("Home");
    makeProject("Work");
    for (const QString name : {"One", "Two", "Three", "Four"})
        makeTask(home, name);
    platform::Storyboard storyboard{"Main"};
    MainStoryboard::registerControllers(storyboard);
    MainWindow window(&storyboard);
    RightPaneView* pane = showTasksPane(window);
    ASSERT_NE(pane, nullptr);
    // Qt reports a focus widget only for the active window, and the key presses below are sent to
    // that widget.
    QApplication::setActiveWindow(&window);
    TaskCollectionView* list = pane->taskCollectionView();
    ASSERT_EQ(list->numberOfItems(), 4);

    pane->viewModeSwitch()->click();
    processEventsFor(20);
    const QString two = *store->objects<QMTask>().filter("name == %@", {QString("Two")}).first()->oldId;
    manager().updateTaskCard(two, *card(home, "Doing")->oldId); // as a drop on "Doing" does
    processEventsFor(20);
    // Back to the list after the move, which is the moment when row widgets may serve other tasks
    // than before and a tab order set up earlier would no longer match the screen.
    pane->viewModeSwitch()->click();
    processEventsFor(20);

    // The row is looked up on every call, so later uses get the widget that stands at that index
    // then, while the list built next keeps the widgets of this moment.
    const auto row = [&](int i) { return qobject_cast<TaskCollectionViewItem*>(list->itemForIndex(i)); };
    QList<QWidget*> rows;
    for (int i = 0; i < 4; ++i) {
        ASSERT_NE(row(i), nullptr);
        // Each row offers three stops, the row itself, its checkbox and its play button, which
        // makes 12 for the four tasks.
        rows << row(i) << static_cast<QWidget*>(row(i)->checkboxButton()) << row(i)->playIntervalButton();
    }
    auto* page = qobject_cast<TaskViewController*>(window.viewController()->contentManagerViewController()->currentViewController());
    ASSERT_NE(page, nullptr);
    ProjectListView* projectList = page->leftPane()->projectsCollectionView();
    const QList<QWidget*> projectStops{projectList->itemForIndex(0), projectList->itemForIndex(0)->pencilButton(),
                                       projectList->itemForIndex(1), projectList->itemForIndex(1)->pencilButton()};

    QWidget* start = projectStops.first();
    start->setFocus(Qt::TabFocusReason);
    QList<QWidget*> tabbed{start};
    // The walk ends when Tab has come full circle to the first project row. The limit of 80 ends
    // it too if focus gets caught in a loop that never returns there.
    for (int i = 0; i < 80; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        if (QApplication::focusWidget() == start)
            break;
        tabbed << QApplication::focusWidget();
    }
    EXPECT_EQ(tabbed.mid(0, projectStops.size()), projectStops);
    const qsizetype first = tabbed.indexOf(rows.first());
    // The index is -1 when Tab never reached the first task row, and the slice below would then
    // mean nothing.
    ASSERT_GE(first, 0);
    // The slice takes exactly 12 stops from the first row on, so any other widget in between would
    // push the rest out of place and fail the comparison.
    EXPECT_EQ(tabbed.mid(first, rows.size()), rows) << "the rows in the order they show, nothing between";

    // A new task saved with Return.
    pane->addNewTaskButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(pane->addNewTaskButton(), Qt::Key_Space);
    processEventsFor(20);
    QWidget* name = pane->addPaneView()->taskNameTextField();
    // The keys that follow go to the name field, so the pane must have put the focus there by
    // itself on opening.
    ASSERT_TRUE(name->hasFocus());
    QTest::keyClicks(name, "Five");
    QTest::keyClick(name, Qt::Key_Return);
    processEventsFor(20);
    ASSERT_TRUE(pane->addPaneView()->isHidden());
    ASSERT_EQ(list->numberOfItems(), 5);
    EXPECT_EQ(QApplication::focusWidget(), pane->addNewTaskButton());

    // A task opened from its row, renamed and saved with Return.
    row(2)->setFocus(Qt::TabFocusReason);
    // The name is copied before the edit, because saving changes the task and the widget at this
    // index may show another one afterwards.
    const QString opened = row(2)->task()->name.value_or(QString());
    QTest::keyClick(row(2), Qt::Key_Return);
    // Visibility alone is not enough: the pane has to be ready for typing, with the focus in the
    // name field, before any text is sent.
    ASSERT_TRUE(waitUntil([&] { return pane->addPaneView()->isVisible() && name->hasFocus(); }, 2000));
    // The text must land behind the existing name, so "Three" would become "Three again". A name
    // selected on opening would be replaced and fail the last check.
    QTest::keyClicks(name, " again");
    QTest::keyClick(name, Qt::Key_Return);
    processEventsFor(20);
    ASSERT_TRUE(pane->addPaneView()->isHidden());
    // The row is recognised by the task it shows and not by its index or widget, so the check
    // holds even if saving rebuilt or reordered the rows.
    auto* focusedRow = qobject_cast<TaskCollectionViewItem*>(QApplication::focusWidget());
    ASSERT_NE(focusedRow, nullptr);
    EXPECT_EQ(focusedRow->task()->name, opened + " again");
}

TEST_F(TaskPageTest, TheDefaultWindowShowsTheAddAndTheEditPane)
{
    DefaultsSetup::registerFonts();
    const QMProject work = *manager().addProject("Work");
    QMTask task;
    task.name = "Write quarterly report";
    task.project_id = work.oldId;
    task.task_note = "Figures from March";
    task.estimate_interval = 4;
    // The time of day matters here: with the reminder on, the pane's time picker is expected to
    // show this 09:30.
    task.due_datetime = "12/31/2025 09:30:00";
    task.enable_reminder = true;
    ASSERT_TRUE(manager().addTask(task));
    platform::Storyboard storyboard{"Main"};
    MainStoryboard::registerControllers(storyboard);
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        setDark(dark);
        const QString theme = dark ? "dark" : "light";
        MainWindow window(&storyboard);
        RightPaneView* pane = showTasksPane(window);
        ASSERT_NE(pane, nullptr);
        AddEditTaskView* addPane = pane->addPaneView();

        pane->addNewTaskButton()->click();
        processEventsFor(20);
        ASSERT_TRUE(addPane->isVisible());
        render(&window, "default_window_add_task_" + theme);
        EXPECT_EQ(addPane->titleLabel()->text(), "Add task");
        EXPECT_TRUE(clippedTexts(addPane).isEmpty()) << clippedTexts(addPane).join(", ").toStdString();
        // The same pane serves adding and editing, so it is closed first; otherwise it would
        // already be visible when the card is clicked.
        addPane->closeButton()->click();
        processEventsFor(20);

        pane->viewModeSwitch()->click();
        processEventsFor(20);
        // The task was stored without naming a column and is expected as the only card in the
        // first one.
        auto* card = qobject_cast<KanbanTaskCollectionViewItem*>(pane->columnViews()[0]->collectionView()->itemForIndex(0));
        ASSERT_NE(card, nullptr);
        QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(150, 25));
        // The title is waited for along with visibility, since it tells the edit from the "Add
        // task" state the pane was in before.
        ASSERT_TRUE(waitUntil([&] { return addPane->isVisible() && addPane->titleLabel()->text() == "Edit task"; }, 1000));
        processEventsFor(20);
        render(&window, "default_window_edit_task_" + theme);
        EXPECT_EQ(addPane->taskNameTextField()->text(), "Write quarterly report");
        EXPECT_TRUE(addPane->dueDatePicker()->isVisible());
        EXPECT_TRUE(addPane->reminderTimePicker()->isVisible());
        EXPECT_EQ(addPane->reminderTimePicker()->time(), QTime(9, 30));
        EXPECT_TRUE(clippedTexts(addPane).isEmpty()) << clippedTexts(addPane).join(", ").toStdString();
        // This second switch undoes the one above, so each pass ends in the view mode it began
        // with.
        pane->viewModeSwitch()->click();
        processEventsFor(20);
    }
}

} // namespace
