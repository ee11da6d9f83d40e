// A project row (its name, menu and deletion) and the project sheet (add and rename).
#include "ProjectPageFixture.h"

#include "platform/Popover.h"
#include "platform/Sheet.h"
#include "ui/kit/BorderButton.h"
#include "ui/kit/EnterTextField.h"
#include "ui/tasks/AddProjectViewController.h"
#include "ui/tasks/ElidingLabel.h"
#include "ui/tasks/ProjectCollectionViewItem.h"

#include <QAccessible>
#include <QLabel>
#include <QMenu>
#include <QToolButton>

using namespace testsupport;

namespace {

// Adds a bare window to the page fixture, so that rows and sheets can be tried without building
// the whole page.
class ProjectRowTest : public ProjectPageFixture
{
protected:
    // A sheet presented over a window, as the page and the row present it.
    AddProjectViewController* presentSheet(const std::optional<QMProject>& project = std::nullopt)
    {
        // Without a project the sheet stays in its adding state. With one, the project is set
        // before the field is filled, because fillNameField takes no argument and can only draw on
        // what the sheet already holds.
        auto* sheet = new AddProjectViewController;
        if (project) {
            sheet->setProject(project);
            sheet->fillNameField();
        }
        platform::Sheet::present(sheet, &window, AddProjectViewController::contentSize);
        // Gives the event loop a moment to show the sheet before the test touches it.
        processEventsFor(20);
        return sheet;
    }

    static QList<platform::Popover*> toasts()
    {
        // Popovers are looked for among the application's top-level widgets. Hidden ones are
        // passed over, so one that is closed but not yet deleted does not count as a toast.
        QList<platform::Popover*> shown;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* popover = qobject_cast<platform::Popover*>(w); popover && popover->isVisible())
                shown << popover;
        return shown;
    }

    QWidget window;
};

TEST_F(ProjectRowTest, ShowsTheNameAsStoredAndOffersEditAndDelete)
{
    struct Case
    {
        std::optional<QMProject> project;
        QString shown;
    };
    QMProject named;
    named.name = "<i>Garden</i> & co";
    QMProject empty;
    empty.name = "";
    QMProject nameless;
    for (const Case& c : {Case{named, "<i>Garden</i> & co"}, Case{empty, ""}, Case{nameless, "Unnamed Project"},
                          Case{std::nullopt, "Unnamed Project"}}) {
        ProjectCollectionViewItem row;
        row.project = c.project;
        row.configure();
        EXPECT_EQ(row.projectNameTextField()->text(), c.shown);
        // A QLabel left on its automatic format would take the <i> for markup and draw italics.
        // text() returns the source either way, so the format needs a check of its own.
        EXPECT_EQ(row.projectNameTextField()->textFormat(), Qt::PlainText);
    }

    ProjectCollectionViewItem row;
    EXPECT_FALSE(row.pencilButton()->accessibleName().isEmpty());
    // The caller owns the menu that makeProjectMenu returns.
    std::unique_ptr<QMenu> menu(row.makeProjectMenu());
    QStringList items;
    for (QAction* action : menu->actions())
        items << action->text();
    EXPECT_EQ(items, (QStringList{"Edit", "Delete"}));
}

TEST_F(ProjectRowTest, DeletingAsksFirstThenTakesTheProjectWithItsCardsAndTasks)
{
    const QString keep = addProject("Keep");
    const auto doomed = manager().addProject("Doomed");
    QMTask task;
    task.name = "t";
    // Tasks point at their project through its oldId, which is how the deletion below finds this
    // one.
    task.project_id = *doomed->oldId;
    manager().addTask(task);
    window.resize(600, 400);
    window.show();
    ProjectCollectionViewItem row(&window);
    row.project = doomed;
    row.configure();

    // The answer is an index into the alert's buttons: 0 is "Cancel", 1 is "Delete".
    alerts->answer = 0; // Cancel
    row.deleteButtonClicked();
    ASSERT_EQ(alerts->shown.size(), 1);
    EXPECT_EQ(alerts->shown[0].messageText, "Are you sure you want to delete this project?");
    EXPECT_EQ(alerts->shown[0].informativeText, "This action cannot be undone.");
    EXPECT_EQ(alerts->shown[0].buttons, (QStringList{"Cancel", "Delete"}));
    EXPECT_EQ(store->objects<QMProject>().size(), 2);
    EXPECT_TRUE(posted.isEmpty());

    // A failed deletion is said, and neither reported nor toasted.
    alerts->answer = 1;
    // A write transaction held open here makes the deletion's own write fail. It is cancelled
    // straight after the click, so that the next deletion can succeed.
    store->beginWrite();
    row.deleteButtonClicked();
    store->cancelWrite();
    processEventsFor(20);
    // One alert came from the cancelled attempt; this attempt adds the question at index 1 and the
    // error at index 2.
    ASSERT_EQ(alerts->shown.size(), 3);
    EXPECT_EQ(alerts->shown[2].messageText, "An error occurred while deleting the project");
    EXPECT_TRUE(posted.isEmpty());
    EXPECT_TRUE(toasts().isEmpty());

    // The answer is still 1, so this click confirms the deletion, now with no transaction in the
    // way.
    row.deleteButtonClicked();
    EXPECT_EQ(postedNames(), QStringList{NotificationNames::projectDeleted});
    // No events have been processed since the click, so a toast seen here would have been made
    // together with the report instead of after it.
    EXPECT_TRUE(toasts().isEmpty()) << "the toast follows the report";
    ASSERT_TRUE(waitUntil([] { return !toasts().isEmpty(); }, 1000));
    EXPECT_TRUE(visibleTexts(toasts()[0]).contains("Project deleted successfully"));
    EXPECT_EQ(store->objects<QMProject>().size(), 1);
    EXPECT_EQ(*store->objects<QMProject>().first()->oldId, keep);
    EXPECT_EQ(store->objects<QMCard>().size(), 4);
    EXPECT_EQ(store->objects<QMTask>().size(), 0);

    // A project without an identifier cannot be deleted.
    QMProject anonymous;
    row.project = anonymous;
    // The question itself must not appear, so the number of alerts is compared from before to
    // after the click.
    const qsizetype before = alerts->shown.size();
    row.deleteButtonClicked();
    EXPECT_EQ(alerts->shown.size(), before);
}

TEST_F(ProjectRowTest, ReturnAddsExactlyOneProjectAndTabNone)
{
    // Step one has to be pending, or the flags checked after the first add would not show the
    // guide moving from step one to step two.
    platform::UserDefaults::standard().set(GuideFlags::isShowingStep1, true);
    window.show();
    AddProjectViewController* sheet = presentSheet();
    EXPECT_EQ(sheet->popupHeaderLabel()->text(), "ADD PROJECT");
    EXPECT_EQ(sheet->projectNameTextField()->placeholderText(), "new project name");
    EXPECT_EQ(sheet->saveButton()->size(), QSize(100, 35));
    EXPECT_EQ(sheet->window()->size(), QSize(400, 220));

    // What is typed goes to the name field, which has the keyboard when the sheet comes up.
    sheet->window()->activateWindow();
    // Window activation reaches Qt through events, and focusWidget() is null until the window is
    // active.
    processEventsFor(20);
    ASSERT_EQ(QApplication::focusWidget(), sheet->projectNameTextField());
    typeText(QApplication::focusWidget(), "Garden");
    // A QLineEdit signals the end of editing on losing focus as well as on Return. A save tied to
    // that signal would add a project here, and could add two on Return.
    pressKey(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(store->objects<QMProject>().size(), 0);
    EXPECT_EQ(sheet->projectNameTextField()->text(), "Garden");

    // Tab has moved the keyboard focus away, so it is put back before Return is pressed.
    sheet->projectNameTextField()->setFocus();
    pressKey(QApplication::focusWidget(), Qt::Key_Return);
    processEventsFor(20);
    EXPECT_EQ(store->objects<QMProject>().size(), 1) << "one Return, one project";
    EXPECT_TRUE(openSheets<AddProjectViewController>().isEmpty());
    ASSERT_EQ(postedNames(), QStringList{NotificationNames::projectAddEdit});
    // Adding sends the new project along with the notification; renaming sends only true.
    EXPECT_EQ(posted[0].second.value<QMProject>().name, "Garden");
    auto& defaults = platform::UserDefaults::standard();
    EXPECT_FALSE(defaults.boolValue(GuideFlags::isShowingStep1));
    EXPECT_TRUE(defaults.boolValue(GuideFlags::isShowingStep2));

    // A second project writes no flag; an empty name is stored empty.
    defaults.set(GuideFlags::isShowingStep2, false);
    sheet = presentSheet();
    sheet->saveButton()->click();
    processEventsFor(20);
    EXPECT_EQ(store->objects<QMProject>().size(), 2);
    EXPECT_EQ(store->objects<QMProject>()[1].name, "");
    // The flag was put back to false before this add, so a repeated write would turn it true and
    // show here.
    EXPECT_FALSE(defaults.boolValue(GuideFlags::isShowingStep2));
}

TEST_F(ProjectRowTest, AFailedAddOrRenameKeepsTheSheetOpen)
{
    window.show();
    AddProjectViewController* sheet = presentSheet();
    sheet->projectNameTextField()->insert("Lost?");
    // Without a store the manager cannot add anything, which forces the error. The store is handed
    // back before the renaming half.
    manager().realm.reset();
    sheet->saveButton()->click();
    ASSERT_EQ(alerts->shown.size(), 1);
    EXPECT_EQ(alerts->shown[0].messageText, "An error occurred while adding the project");
    EXPECT_EQ(alerts->shown[0].informativeText, "Please try again");
    EXPECT_EQ(openSheets<AddProjectViewController>().size(), 1);
    // The typed name survives the failure, so the user can press save again.
    EXPECT_EQ(sheet->projectNameTextField()->text(), "Lost?");
    closeSheets();

    manager().realm = store;
    const auto project = manager().addProject("Old");
    sheet = presentSheet(project);
    sheet->projectNameTextField()->insert("er");
    // As with the deletion, an open transaction makes the save's own write fail. The alert is up
    // as soon as click() returns, so the transaction can be cancelled at once.
    store->beginWrite();
    sheet->saveButton()->click();
    store->cancelWrite();
    ASSERT_EQ(alerts->shown.size(), 2);
    EXPECT_EQ(alerts->shown[1].messageText, "An error occurred while renaming the project");
    EXPECT_EQ(alerts->shown[1].informativeText, "Please try again");
    EXPECT_EQ(openSheets<AddProjectViewController>().size(), 1);
    // Adding "Old" through the manager did succeed, yet nothing was posted: the report comes from
    // the sheet's save and not from the manager.
    EXPECT_TRUE(posted.isEmpty());
}

TEST_F(ProjectRowTest, EditOpensTheSheetFilledAndSaveRenames)
{
    const auto project = manager().addProject("Old name");
    window.resize(600, 400);
    window.show();
    ProjectCollectionViewItem row(&window);
    row.show();
    row.project = project;
    row.configure();
    row.editButtonClicked();
    processEventsFor(20);
    const auto sheets = openSheets<AddProjectViewController>();
    ASSERT_EQ(sheets.size(), 1);
    AddProjectViewController* sheet = sheets[0];
    EXPECT_EQ(sheet->popupHeaderLabel()->text(), "EDIT PROJECT");
    EXPECT_EQ(sheet->projectNameTextField()->text(), "Old name");
    // The sheet's window is a dialog named by its header, as is the adding one.
    QAccessibleInterface* dialog = QAccessible::queryAccessibleInterface(sheet->window());
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->role(), QAccessible::Dialog);
    EXPECT_EQ(dialog->text(QAccessible::Name), "EDIT PROJECT");

    sheet->projectNameTextField()->setText("New name");
    pressKey(sheet->projectNameTextField(), Qt::Key_Return);
    processEventsFor(20);
    EXPECT_EQ(store->objects<QMProject>().first()->name, "New name");
    // The count stays at one, so the rename changed the stored project and did not add another.
    EXPECT_EQ(store->objects<QMProject>().size(), 1);
    ASSERT_EQ(postedNames(), QStringList{NotificationNames::projectAddEdit});
    EXPECT_EQ(posted[0].second, QVariant(true));
    EXPECT_TRUE(openSheets<AddProjectViewController>().isEmpty());
    // A sheet presented without a project goes back to the adding header, and its dialog name
    // follows.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(presentSheet()->window())->text(QAccessible::Name), "ADD PROJECT");
}

TEST_F(ProjectRowTest, TheSheetRendersInBothThemes)
{
    for (const bool dark : {false, true}) {
        setDark(dark);
        // The sheet is built anew after the theme is set, and shown directly without
        // platform::Sheet, so the image holds its content alone.
        AddProjectViewController sheet;
        sheet.resize(AddProjectViewController::contentSize);
        sheet.show();
        const QImage image = render(&sheet, dark ? "project_sheet_dark" : "project_sheet_light");
        // Pixel (5, 5) lies in the corner, clear of text and buttons, and so gives the plain
        // background.
        EXPECT_EQ(QColor(image.pixel(5, 5)), dark ? QColor("#1C2021") : QColor("#F5F7F8"));
        const QStringList texts = visibleTexts(&sheet);
        EXPECT_TRUE(texts.contains("ADD PROJECT"));
        EXPECT_TRUE(texts.contains("new project name"));
        EXPECT_TRUE(clippedTexts(&sheet).isEmpty()) << clippedTexts(&sheet).join(", ").toStdString();

        // The close cross stands out from the background in both themes, and is named for what it does.
        const QRect close(sheet.closeButton()->mapTo(&sheet, QPoint(0, 0)), sheet.closeButton()->size());
        // Contrast is the largest grey difference between the background and a pixel of the
        // button. #1C2021 has grey 30, so the dark theme needs a pixel of at least 181; #F5F7F8
        // has grey 246, so the light one needs 95 or less.
        const int background = qGray(image.pixel(5, 5));
        int strongest = 0;
        // QRect's bottom() and right() are the last row and column inside it, hence <=.
        for (int y = close.top(); y <= close.bottom(); ++y)
            for (int x = close.left(); x <= close.right(); ++x)
                strongest = std::max(strongest, std::abs(qGray(image.pixel(x, y)) - background));
        EXPECT_GT(strongest, 150) << (dark ? "dark" : "light");
        QAccessibleInterface* button = QAccessible::queryAccessibleInterface(sheet.closeButton());
        ASSERT_TRUE(button);
        EXPECT_EQ(button->text(QAccessible::Name), "Close");
        EXPECT_EQ(button->role(), QAccessible::Button);
        EXPECT_EQ(accessibilityFaults(&sheet), QStringList());
    }
}

} // namespace
