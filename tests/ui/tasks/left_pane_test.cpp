// The project list pane: loading, the one selection it keeps, what it reports to
// the page, the store observation, the first guide step and the account area.
#include "ProjectPageFixture.h"

#include "app/DefaultsSetup.h"
#include "platform/Console.h"
#include "services/SessionManager.h"
#include "services/Theme.h"
#include "support/AccessibilityChecks.h"
#include "ui/kit/FocusRing.h"
#include "ui/tasks/ElidingLabel.h"
#include "ui/tasks/ProjectCollectionViewItem.h"
#include "ui/tasks/ProjectListView.h"
#include "ui/tasks/UserPhotoView.h"

#include <QBuffer>
#include <QMenu>
#include <QTcpServer>
#include <QTcpSocket>
#include <QPushButton>
#include <QKeySequence>
#include <QTest>
#include <QToolButton>

using namespace testsupport;

namespace {

// Answers every request with the same body, as an image server would.
class TinyPhotoServer : public QTcpServer
{
public:
    explicit TinyPhotoServer(QByteArray body) : m_body(std::move(body))
    {
        // No port is given, so the system picks a free one and two servers can run side by side in
        // one test; url() reads the port back.
        listen(QHostAddress::LocalHost);
        connect(this, &QTcpServer::newConnection, this, [this] {
            QTcpSocket* socket = nextPendingConnection();
            // The socket is the context of this connection, so the handler goes away with the
            // socket and cannot run on a deleted one.
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                if (!socket->readAll().contains("\r\n\r\n"))
                    return;
                // The length is taken from the body itself, so the same code serves the small
                // picture and the body that is over the size limit.
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\nContent-Length: "
                              + QByteArray::number(m_body.size()) + "\r\n\r\n" + m_body);
                // Closing waits until the bytes still queued are written, so the answer is not cut
                // short.
                socket->disconnectFromHost();
            });
        });
    }
    // The path only makes the address look like a picture's; the server never looks at what was
    // asked for.
    QUrl url() const { return QUrl(QString("http://127.0.0.1:%1/photo.png").arg(serverPort())); }

private:
    QByteArray m_body;
};

// A small red picture, as a photo server sends it.
QByteArray redPhotoPng()
{
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray png;
    // The buffer is not opened here because Qt's image writer opens a closed device for writing by
    // itself.
    QBuffer buffer(&png);
    image.save(&buffer, "PNG");
    return png;
}

// Runs a real LeftPaneView against the fixture's store, manager, sign-in service and alerts. Tests
// change the data through the manager, post the notification that goes with the change, and then
// read the pane's widgets and the calls its delegate recorded. The test framework builds a new
// object for each test, so the recorded calls start empty.
class LeftPaneTest : public ProjectPageFixture
{
protected:
    // A pane as the page makes it: delegate set right after construction, shown.
    std::unique_ptr<LeftPaneView> makePane()
    {
        auto pane = std::make_unique<LeftPaneView>();
        pane->setDelegate(&delegate);
        // The geometry checks rest on this size: a right edge of 259 and a bottom of 599 are the
        // last pixels of a pane 260 wide and 600 high.
        pane->resize(260, 600);
        pane->show();
        // Gives the event loop a moment for work queued by showing the pane, so that tests start
        // from a settled layout.
        processEventsFor(20);
        return pane;
    }

    // Sends through the default notification centre, so the pane is reached by its own
    // subscriptions and not by a direct call. Without an object an invalid QVariant is sent, which
    // is also a case the pane has to cope with.
    static void post(const QString& name, const QVariant& object = {})
    {
        platform::NotificationCenter::defaultCenter().post(name, object);
    }

    // Reads the names from the row widgets, not from the store, so it shows what the pane really
    // displays. An index without a widget is left out, which makes the list shorter and fails a
    // comparison instead of crashing.
    static QStringList rowNames(LeftPaneView& pane)
    {
        QStringList names;
        ProjectListView* list = pane.projectsCollectionView();
        for (int i = 0; i < list->itemCount(); ++i)
            if (auto* item = list->itemForIndex(i))
                names << item->projectNameTextField()->text();
        return names;
    }

    // The click goes to the viewport because the row rectangles are used in its coordinates.
    static void clickRow(LeftPaneView& pane, int index)
    {
        ProjectListView* list = pane.projectsCollectionView();
        click(list->viewport(), list->itemRect(index).center());
    }

    // Collects the account views that are direct children of the pane, including a replaced one
    // that is not deleted yet. Tests that switch the view therefore run the event loop before they
    // expect exactly one.
    static QList<QWidget*> accountViews(LeftPaneView& pane)
    {
        QList<QWidget*> views;
        for (QWidget* child : pane.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (child->objectName() == "signInView" || child->objectName() == "signedInView")
                views << child;
        return views;
    }

    // Keeps the reports in order as texts such as "select:Home", "clear" or "addProject". A pane
    // held by a test's local variable is destroyed before this member, so the delegate outlives
    // it.
    RecordingDelegate delegate;
};

TEST_F(LeftPaneTest, ShowsTheStoresProjectsAndReportsTheFirstOnceTheDelegateIsSet)
{
    addProject("Home");
    addProject("Work <b>late</b>");
    const auto pane = makePane();

    EXPECT_EQ(rowNames(*pane), (QStringList{"Home", "Work <b>late</b>"})) << "names show as typed";
    // Exactly one report is expected: loading the list and setting the delegate must not each
    // announce the first project.
    EXPECT_EQ(delegate.calls, QStringList{"select:Home"});
    EXPECT_EQ(pane->projectsCollectionView()->selectedIndex(), 0);
    const QRect first = pane->projectsCollectionView()->itemRect(0);
    EXPECT_EQ(first.height(), 30);
    // QRect::bottom() is the last row of pixels inside, hence the extra 1: a row with top 0 and
    // height 30 has bottom 29, and a next row at 35 gives 35 - 29 - 1 = 5.
    EXPECT_EQ(pane->projectsCollectionView()->itemRect(1).top() - first.bottom() - 1, 5);
    EXPECT_EQ(pane->projectsCollectionView()->geometry().top(), 60);
    EXPECT_EQ(pane->buttonStackView()->geometry().top() - pane->projectsCollectionView()->geometry().bottom() - 1, 20);
}

TEST_F(LeftPaneTest, ClicksMoveTheSelectionButNeverLeaveTheListWithout)
{
    addProject("A");
    addProject("B");
    const auto pane = makePane();
    // Drops the report of the first project made on set-up, so that only the clicks are counted.
    delegate.calls.clear();

    clickRow(*pane, 1);
    EXPECT_EQ(delegate.calls, QStringList{"select:B"});
    clickRow(*pane, 1); // the selected row
    ProjectListView* list = pane->projectsCollectionView();
    // Five pixels above the viewport's end is far below two rows of 30 with a gap of 5, so the
    // click hits no row.
    click(list->viewport(), QPoint(20, list->viewport()->height() - 5)); // empty space
    EXPECT_EQ(delegate.calls, QStringList{"select:B"});
    EXPECT_EQ(list->selectedIndex(), 1);
    EXPECT_TRUE(list->itemForIndex(1)->isSelected());
    EXPECT_FALSE(list->itemForIndex(0)->isSelected());
}

TEST_F(LeftPaneTest, ChangesOfTheListKeepOrMoveTheSelectionAndTellThePage)
{
    const QString a = addProject("A");
    const QString b = addProject("B");
    addProject("C");
    const auto pane = makePane();
    clickRow(*pane, 1);
    delegate.calls.clear();

    // A rename reloads and keeps the shown project without a report.
    QMProject renamed = *store->objects<QMProject>().filter("oldId == %@", {b}).first();
    manager().updateProject(renamed, "B2");
    // The object tells the pane what happened: true stands for an edit, which keeps the selection,
    // while a project as the object, as further down, is an added one to select.
    post(NotificationNames::projectAddEdit, QVariant(true));
    EXPECT_EQ(rowNames(*pane)[1], "B2");
    EXPECT_EQ(pane->projectsCollectionView()->selectedIndex(), 1);
    EXPECT_TRUE(delegate.calls.isEmpty());

    // An added project is selected and shown.
    const auto added = manager().addProject("D");
    post(NotificationNames::projectAddEdit, QVariant::fromValue(*added));
    EXPECT_EQ(delegate.calls, QStringList{"select:D"});

    // A deletion selects and shows the first remaining project.
    ASSERT_TRUE(manager().deleteProject(b));
    // The page was showing D, which still exists, and B is the one deleted. The selection goes to
    // the first project all the same, so a deletion does not keep the shown one.
    post(NotificationNames::projectDeleted);
    EXPECT_EQ(delegate.calls.last(), "select:A");

    // The shown project deleted elsewhere (a synced change): the first one is shown.
    clickRow(*pane, 2);
    // The rows are now A, C and D, so index 2 is D; the check makes sure that the project deleted
    // next is the shown one.
    ASSERT_EQ(delegate.calls.last(), "select:D");
    manager().deleteProject(*added->oldId);
    // Posted without an object, so the pane has to find out by itself that the project it showed
    // is gone.
    post(NotificationNames::projectAddEdit);
    EXPECT_EQ(delegate.calls.last(), "select:A");

    // The last project gone: the page is told to show no project, once.
    manager().deleteProject(a);
    manager().deleteProject(*store->objects<QMProject>().first()->oldId);
    // Cleared after the deletions and before the posts: two notifications follow on an empty list,
    // and the second must not repeat the "clear".
    delegate.calls.clear();
    post(NotificationNames::projectDeleted);
    post(NotificationNames::projectAddEdit);
    EXPECT_EQ(delegate.calls, QStringList{"clear"});
    EXPECT_EQ(pane->projectsCollectionView()->itemCount(), 0);
    // The selected index is optional, and an empty list has none, which differs from index 0.
    EXPECT_FALSE(pane->projectsCollectionView()->selectedIndex());
}

// A row is reused for whatever project comes to its place: after a deletion or
// a rename its name's tooltip, which assistive technology reads as the name's
// description, is the whole name of the project it shows now while that name
// is cut, and nothing while it shows whole; never the last project's.
TEST_F(LeftPaneTest, AReusedOrRenamedRowDescribesOnlyTheProjectItShows)
{
    const QString longName = "The garden shed, the greenhouse and the long border along the fence";
    const QString longer = "The quarterly report on the figures of every shop in the northern region";
    const QString first = addProject(longName);
    addProject("Work");
    const auto pane = makePane();
    // The label is looked up again at each use, so the checks follow whatever widget stands at row
    // 0 after a reload.
    const auto nameLabel = [&] { return pane->projectsCollectionView()->itemForIndex(0)->projectNameTextField(); };
    const auto described = [&] { return QAccessible::queryAccessibleInterface(nameLabel())->text(QAccessible::Description); };
    ASSERT_EQ(rowNames(*pane), (QStringList{longName, "Work"}));
    // The rest of the test depends on this: if the long name fitted the row, an empty tooltip
    // later would prove nothing.
    ASSERT_EQ(nameLabel()->toolTip(), longName) << "the long name is cut";
    EXPECT_EQ(described(), longName);

    // Deleted: the row shows "Work" now, whole.
    ASSERT_TRUE(manager().deleteProject(first));
    post(NotificationNames::projectDeleted);
    ASSERT_EQ(rowNames(*pane), QStringList{"Work"});
    EXPECT_EQ(nameLabel()->toolTip(), QString());
    EXPECT_EQ(described(), QString());

    // Renamed to a long name, then to a longer one, then back to a short one.
    for (const QString& name : {longName, longer, QString("Home")}) {
        // Only one project is left, so the first object is the one that row 0 shows.
        QMProject project = *store->objects<QMProject>().first();
        ASSERT_TRUE(manager().updateProject(project, name));
        post(NotificationNames::projectAddEdit, QVariant(true));
        ASSERT_EQ(rowNames(*pane), QStringList{name});
        // Going from one cut name to another catches a tooltip set only once, and the short name
        // at the end catches one that is never emptied.
        const QString cut = name == "Home" ? QString() : name;
        EXPECT_EQ(nameLabel()->toolTip(), cut) << name.toStdString();
        EXPECT_EQ(described(), cut) << name.toStdString();
    }
}

TEST_F(LeftPaneTest, WatchesTheSyncedStoreOnlyUntilTheLocalStoreIsBack)
{
    addProject("Local");
    const auto pane = makePane();
    EXPECT_FALSE(pane->isObservingProjects());

    const auto synced = openOther("synced.realm");
    // The manager is switched before the notification is posted, because the pane has to find the
    // synced store in place when it reacts.
    manager().realm = synced;
    post(NotificationNames::connectedToCloudRealm);
    EXPECT_TRUE(pane->isObservingProjects());
    // The local project must be gone from the list at once, since the synced store is still empty.
    EXPECT_EQ(pane->projectsCollectionView()->itemCount(), 0);

    // A project arriving in the synced store reloads the list.
    processEventsFor(20); // the observation's first answer
    manager().addProject("From another computer");
    // The test posts nothing here; the new row has to come from the change in the store, which
    // arrives through the event loop, hence the wait.
    ASSERT_TRUE(waitUntil([&] { return pane->projectsCollectionView()->itemCount() == 1; }));
    EXPECT_EQ(delegate.calls.last(), "select:From another computer");

    manager().realm = store;
    post(NotificationNames::localRealmInitializationCompleted);
    EXPECT_FALSE(pane->isObservingProjects()) << "a sign-out ends the observation";
    // Counted after the switch back and compared after the late write, so a notification caused by
    // a leftover observation would show as a higher number.
    const int posts = int(posted.size());
    // Written straight into the synced store, because the manager now works on the local one.
    synced->write([&] {
        QMProject p;
        p._id = store::ObjectId::generate();
        p.oldId = "LATE";
        synced->add(p);
    });
    processEventsFor(50);
    EXPECT_EQ(posted.size(), posts) << "the synced store is no longer watched";
    EXPECT_TRUE(waitUntil([&] { return delegate.calls.last() == "select:Local"; }));
    synced->close();
}

// A page shown again while signed in: its new pane follows the synced store
// from the start, without waiting for another connection.
TEST_F(LeftPaneTest, APaneMadeWhileSignedInFollowsTheSyncedStore)
{
    const auto synced = openOther("synced.realm");
    manager().realm = synced;
    manager().addProject("Synced");
    const auto pane = makePane();
    EXPECT_TRUE(pane->isObservingProjects());
    EXPECT_EQ(rowNames(*pane), QStringList{"Synced"});

    processEventsFor(20); // the observation's first answer
    // The write goes round the manager and the test posts no notification, as with a change from
    // elsewhere, so only the observation can bring the name into the list.
    synced->write([&] {
        QMProject p;
        p._id = store::ObjectId::generate();
        p.oldId = "REMOTE";
        p.name = "From another computer";
        synced->add(p);
    });
    EXPECT_TRUE(waitUntil([&] { return rowNames(*pane).contains("From another computer"); }));
    EXPECT_EQ(delegate.calls, QStringList{"select:Synced"}) << "the shown project stays";
    // The manager returns to the local store before the synced one is closed, so it is not left
    // with a closed store.
    manager().realm = store;
    synced->close();
}

TEST_F(LeftPaneTest, StepOneShowsWhileThereIsNoProjectAndGoesWithTheAddButton)
{
    auto& defaults = platform::UserDefaults::standard();
    // Set before the pane is made, because the step is expected as soon as the pane has been
    // shown.
    defaults.set(GuideFlags::isShowingStep1, true);
    const auto pane = makePane();

    QWidget* box = pane->instructionView();
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->size(), QSize(200, 100));
    EXPECT_EQ(box->geometry().left(), pane->buttonStackView()->geometry().left() + 5);
    // The bottom edge counts as inside the box, so the 1 is taken off to get the 10 free pixels
    // between box and bar.
    EXPECT_EQ(pane->buttonStackView()->geometry().top() - box->geometry().bottom() - 1, 10);
    EXPECT_TRUE(visibleTexts(box).contains("Step 1/3:"));
    EXPECT_TRUE(visibleTexts(box).contains("Click here to add a project!"));
    // The character is a downwards arrow, fitting a box that sits above the button it explains.
    EXPECT_TRUE(visibleTexts(box).contains(QString(QChar(0x2193))));
    EXPECT_TRUE(pane->buttonStackView()->property("guideFrame").toBool());
    EXPECT_TRUE(clippedTexts(box).isEmpty()) << clippedTexts(box).join(", ").toStdString();

    // Layout passes repeat, so a pass has to leave an existing box alone; comparing the pointers
    // shows that it is the same widget and not an equal new one.
    pane->layoutPass();
    EXPECT_EQ(pane->instructionView(), box) << "a shown box is not made twice";

    pane->addButton()->click();
    EXPECT_EQ(delegate.calls, QStringList{"addProject"});
    // Checked with no event loop in between: the pane has to forget the box within the click
    // itself.
    EXPECT_FALSE(pane->instructionView());
    EXPECT_FALSE(pane->buttonStackView()->property("guideFrame").toBool());

    // The sheet closed without a project: the next layout pass brings the step back.
    pane->layoutPass();
    EXPECT_TRUE(pane->instructionView());

    // Finished, or not pending: no step.
    pane->addButton()->click();
    // The click has removed the box, and the pass after the first such click brought it back. This
    // flag is the only difference now, so it alone has to keep the step away.
    defaults.set(GuideFlags::isFinishedGuide, true);
    pane->layoutPass();
    EXPECT_FALSE(pane->instructionView());
}

TEST_F(LeftPaneTest, StepOneUsesTheSystemRedInBothThemes)
{
    platform::UserDefaults::standard().set(GuideFlags::isShowingStep1, true);
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        // The theme is set before the pane is made, so each round tests a pane built in that theme
        // and not one switched while shown.
        setDark(dark);
        const auto pane = makePane();
        ASSERT_TRUE(pane->instructionView());
        const QString theme = dark ? "_dark" : "_light";
        render(pane.get(), "project_pane_guide_step1" + theme);
        taskstest::expectGuideRed(pane->instructionView(), "guide_step1_box" + theme, true);
        taskstest::expectGuideRed(pane->buttonStackView(), "guide_step1_frame" + theme, false);
        EXPECT_EQ(accessibilityFaults(pane.get()), QStringList());
    }
    // The theme outlives the pane, so it is put back to light for whatever runs next.
    setDark(false);
}

TEST_F(LeftPaneTest, EveryLayoutPassLeavesOneSeparatorBesideTheImportButton)
{
    const auto pane = makePane();
    for (int i = 0; i < 3; ++i)
        pane->layoutPass();
    const auto separators = pane->buttonContainerView()->findChildren<QWidget*>("importSeparator");
    // A pass that added a separator without looking for the old one would leave at least three
    // here.
    ASSERT_EQ(separators.size(), 1);
    EXPECT_EQ(separators[0]->geometry(), QRect(0, 0, 2, pane->buttonContainerView()->height()));

    // The capture starts before the click, since the button's only effect checked here is the line
    // it prints.
    platform::Console::Capture out;
    pane->importButton()->click();
    EXPECT_EQ(out.lines(), QStringList{"Import button clicked"});
    // Two no-break spaces stand before the title; the accessible name leaves them out so that it
    // is the plain words.
    EXPECT_EQ(pane->addButton()->text(), QString("\u00A0\u00A0Add project"));
    EXPECT_EQ(pane->addButton()->accessibleName(), "Add project");
    EXPECT_FALSE(pane->importButton()->accessibleName().isEmpty());
}

TEST_F(LeftPaneTest, TheBarLeftOfImportIsTheAddButtonAndShowsTheKeyboardOnIt)
{
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        setDark(dark);
        const auto pane = makePane();
        QPushButton* add = pane->addButton();
        QWidget* bar = pane->buttonStackView();
        EXPECT_EQ(bar->height(), 42);
        // The button runs from the bar's left edge up to the container that holds the import
        // button, over the full height, so there is no dead strip between them.
        EXPECT_EQ(add->geometry(), QRect(0, 0, pane->buttonContainerView()->x(), bar->height()));
        delegate.calls.clear();
        // Opposite corners are clicked to show that the whole area reacts and not just the title.
        click(add, QPoint(1, 1));
        click(add, QPoint(add->width() - 2, add->height() - 2));
        for (const testsupport::Way way : testsupport::allWays)
            ASSERT_TRUE(testsupport::actOn(add, way)) << testsupport::wayName(way);
        // Return and Enter press it as Space does.
        QTest::keyClick(add, Qt::Key_Return);
        QTest::keyClick(add, Qt::Key_Enter);
        // Two corner clicks, one report for each of the three entries of allWays, then Return and
        // Enter: 2 + 3 + 2 = 7. A key that fired twice would be noticed too.
        EXPECT_EQ(delegate.calls, QStringList(7, "addProject"));

        // One pixel in from the left and halfway down is a spot on the ring, away from the title.
        // The same spot is read before and after the focus is set.
        const QPoint edge(1, add->height() / 2);
        EXPECT_NE(add->grab().toImage().pixelColor(edge).name(), FocusRing::color().name());
        add->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(add->hasFocus());
        const QImage focused = render(pane.get(), dark ? "left_pane_add_focus_dark" : "left_pane_add_focus_light");
        EXPECT_EQ(focused.pixelColor(add->mapTo(pane.get(), edge)).name(), FocusRing::color().name());
        // The title stays where it was: 10 in, centred on the bar.
        EXPECT_TRUE(visibleTexts(bar).contains(QString("\u00A0\u00A0Add project")));
        EXPECT_TRUE(clippedTexts(bar).isEmpty());
    }
    setDark(false);
}

// Without a mouse: Tab reaches each row and then its pencil, the arrows, Home and
// End move between the rows, and Return, Space and assistive technology's press
// select a row as a click does.
TEST_F(LeftPaneTest, TheKeyboardAndAScreenReaderReachAndSelectEveryRow)
{
    addProject("A");
    addProject("B");
    addProject("C");
    const auto pane = makePane();
    // Qt gives the keyboard focus only within the active window, so without this focusWidget()
    // would not follow the keys.
    QApplication::setActiveWindow(pane.get());
    ProjectListView* list = pane->projectsCollectionView();
    const auto row = [&](int i) { return list->itemForIndex(i); };
    ASSERT_TRUE(row(0) && row(1) && row(2));
    EXPECT_EQ(list->focusPolicy(), Qt::NoFocus) << "the rows take the focus, not the list";

    row(0)->setFocus(Qt::TabFocusReason);
    // The starting widget and five Tabs make six entries, a row and its pencil for each of three
    // projects.
    QList<QWidget*> tabbed{QApplication::focusWidget()};
    for (int i = 0; i < 5; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        tabbed << QApplication::focusWidget();
    }
    EXPECT_EQ(tabbed, (QList<QWidget*>{row(0), row(0)->pencilButton(), row(1), row(1)->pencilButton(), row(2),
                                       row(2)->pencilButton()}));

    // Each pair is a key and the row focused after it, carried on from the pair before. Up on row
    // 0 and Down on row 2 stay where they are, so the arrows do not wrap round.
    const std::pair<Qt::Key, int> moves[] = {{Qt::Key_Up, 0},   {Qt::Key_Down, 1}, {Qt::Key_End, 2},
                                             {Qt::Key_Down, 2}, {Qt::Key_Home, 0}, {Qt::Key_Down, 1}};
    // The Tab walk ended on the last pencil, so the focus is put back on the first row for the
    // table to start from.
    row(0)->setFocus(Qt::TabFocusReason);
    for (const auto& [key, focused] : moves) {
        QTest::keyClick(QApplication::focusWidget(), key);
        EXPECT_EQ(QApplication::focusWidget(), row(focused)) << QKeySequence(key).toString().toStdString();
    }
    EXPECT_EQ(list->selectedIndex(), 0) << "moving the focus selects nothing";

    delegate.calls.clear();
    QTest::keyClick(row(1), Qt::Key_Return);
    QTest::keyClick(row(2), Qt::Key_Space);
    QTest::keyClick(row(2), Qt::Key_Enter); // the selected row keeps the selection, as when clicked
    QAccessibleInterface* first = QAccessible::queryAccessibleInterface(row(0));
    ASSERT_TRUE(first && first->actionInterface());
    first->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // Four presses give three reports, because Enter came on row C when it was already selected.
    EXPECT_EQ(delegate.calls, (QStringList{"select:B", "select:C", "select:A"}));
    EXPECT_EQ(list->selectedIndex(), 0);

    // What a screen reader reads of a row and its pencil.
    EXPECT_EQ(first->role(), QAccessible::ListItem);
    EXPECT_EQ(first->text(QAccessible::Name), "A");
    EXPECT_TRUE(first->state().selected);
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(row(1))->state().selected);
    QAccessibleInterface* pencil = QAccessible::queryAccessibleInterface(row(1)->pencilButton());
    EXPECT_EQ(pencil->text(QAccessible::Name), "Edit project");
    // All pencils share one name, so the description has to say which project a pencil belongs to.
    EXPECT_EQ(pencil->text(QAccessible::Description), "B");
    EXPECT_EQ(accessibilityFaults(pane.get()), QStringList());

    // Return on the pencil opens its menu, as a click does.
    row(1)->pencilButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(row(1)->pencilButton(), Qt::Key_Return);
    // The key press has to return with the menu still open, so the menu must not block in a loop
    // of its own; otherwise this line would not be reached until it closed.
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->actions().size(), 2);
    menu->close();
}

// The focused row and the focused pencil show a ring in the accent colour, in both themes.
TEST_F(LeftPaneTest, AFocusedRowAndPencilShowARing)
{
    DefaultsSetup::registerFonts();
    addProject("Home");
    addProject("Garden");
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        setDark(dark);
        const auto pane = makePane();
        QApplication::setActiveWindow(pane.get());
        // Row 1 is used because the pane selects row 0 at the start, and the look of a selected
        // row could be mixed up with the ring.
        ProjectCollectionViewItem* row = pane->projectsCollectionView()->itemForIndex(1);
        ASSERT_NE(row, nullptr);
        const QString theme = dark ? "dark" : "light";
        // Scales a point of the row to the picture's pixels, as a picture may be larger than the
        // pane: at twice the size (80, 1) becomes (160, 2). The differences of the three channels
        // are added and must stay under 90, which allows for smoothed edges.
        const auto accentAt = [&](const QImage& image, QPoint inRow) {
            const QPoint p = row->mapTo(pane.get(), inRow) * image.width() / pane->width();
            const QColor c = image.pixelColor(p);
            const QColor a = FocusRing::color();
            return qAbs(c.red() - a.red()) + qAbs(c.green() - a.green()) + qAbs(c.blue() - a.blue()) < 90;
        };
        const QPoint edge(row->width() / 3, 1);
        // Two pixels above the pencil's own rectangle, so the ring has to be drawn around the
        // button and not inside it.
        const QPoint besidePencil = row->pencilButton()->geometry().topLeft() + QPoint(8, -2);
        EXPECT_FALSE(accentAt(render(pane.get(), "left_pane_rows_" + theme), edge));

        row->setFocus(Qt::TabFocusReason);
        const QImage rowFocused = render(pane.get(), "left_pane_row_focus_" + theme);
        EXPECT_TRUE(accentAt(rowFocused, edge));
        // Only the part with the focus may show a ring, so each picture is checked at both spots.
        EXPECT_FALSE(accentAt(rowFocused, besidePencil));

        row->pencilButton()->setFocus(Qt::TabFocusReason);
        const QImage pencilFocused = render(pane.get(), "left_pane_pencil_focus_" + theme);
        EXPECT_FALSE(accentAt(pencilFocused, edge));
        EXPECT_TRUE(accentAt(pencilFocused, besidePencil));
    }
    setDark(false);
}

TEST_F(LeftPaneTest, TheAccountAreaHoldsOneViewAndSwitchesOnlyOnASuccessfulSignOut)
{
    const auto pane = makePane();
    ASSERT_EQ(accountViews(*pane).size(), 1);
    EXPECT_EQ(pane->currentInterfaceView()->objectName(), "signInView");
    pane->currentInterfaceView()->findChild<QPushButton*>("signInButton")->click();
    EXPECT_EQ(delegate.calls.last(), "signIn");

    // Objects that are not a user change nothing.
    post(NotificationNames::firebaseAuthInitializationCompleted);
    // A notification with the right name but a text as its object has to be ignored, just like one
    // with no object.
    post(NotificationNames::firebaseAuthInitializationCompleted, QVariant(QStringLiteral("someone")));
    EXPECT_EQ(pane->currentInterfaceView()->objectName(), "signInView");

    cloud::AuthUser user;
    user.uid = "u1";
    // The sign-in service and the notification are given the same user, so the pane finds the same
    // answer whichever it asks.
    auth->user = user;
    post(NotificationNames::firebaseAuthInitializationCompleted, QVariant::fromValue(user));
    // Lets the replaced view be deleted; until then it could still be counted as a second account
    // view.
    processEventsFor(10);
    ASSERT_EQ(accountViews(*pane).size(), 1);
    QWidget* area = pane->currentInterfaceView();
    EXPECT_EQ(area->objectName(), "signedInView");
    EXPECT_EQ(area->findChild<ElidingLabel*>("userNameLabel")->text(), "No Name Provided");
    EXPECT_FALSE(area->findChild<UserPhotoView*>()->pendingReply()) << "no photo URL, no download";

    // The caller owns the menu it gets here, so it is held in a unique pointer.
    std::unique_ptr<QMenu> menu(pane->makeAccountMenu());
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), "Sign Out");

    // A failed sign-out says so and keeps the user.
    auth->signOutError = "The keychain is locked";
    pane->signOutClicked();
    ASSERT_EQ(alerts->shown.size(), 1);
    EXPECT_EQ(alerts->shown[0].messageText, "An error occurred while signing out");
    EXPECT_EQ(alerts->shown[0].informativeText, "The keychain is locked");
    // The same pointer is expected: after a failure the view is kept and not built anew.
    EXPECT_EQ(pane->currentInterfaceView(), area);

    // Without the error the same call has to succeed, which shows that the failed attempt left
    // nothing behind that blocks the next.
    auth->signOutError.reset();
    pane->signOutClicked();
    processEventsFor(10);
    ASSERT_EQ(accountViews(*pane).size(), 1);
    EXPECT_EQ(pane->currentInterfaceView()->objectName(), "signInView");
}

TEST_F(LeftPaneTest, APhotoIsFetchedOnlyFromSafePlacesAndEndsWithItsView)
{
    // The table sets the rule: https is allowed for any host, http only for this machine by
    // address or by name, and other schemes or an empty address are refused. The servers below use
    // http on the loopback address and so depend on it.
    struct Case
    {
        const char* url;
        bool allowed;
    };
    for (const Case& c : {Case{"https://photos.example.com/me.png", true}, Case{"http://127.0.0.1:8765/photos/a.png", true},
                          Case{"http://localhost/a.png", true}, Case{"http://photos.example.com/me.png", false},
                          Case{"file:///etc/passwd", false}, Case{"ftp://example.com/a.png", false}, Case{"", false}})
        EXPECT_EQ(UserPhotoView::isAllowedPhotoUrl(QUrl(c.url)), c.allowed) << c.url;

    // A photo that arrives is shown; one over the size limit keeps the placeholder.
    TinyPhotoServer photoServer(redPhotoPng());
    // Ten bytes over the limit, and not a picture either; the view has to finish loading without
    // showing it.
    TinyPhotoServer hugeServer(QByteArray(UserPhotoView::maximumPhotoBytes + 10, 'x'));

    UserPhotoView shown;
    int shownDone = 0;
    QObject::connect(&shown, &UserPhotoView::loadFinished, [&] { ++shownDone; });
    shown.load(photoServer.url());
    // The counter is awaited and not the photo itself, because the signal also comes when a load
    // ends without one, as in the next case.
    ASSERT_TRUE(waitUntil([&] { return shownDone == 1; }));
    EXPECT_TRUE(shown.hasPhoto());

    UserPhotoView huge;
    int hugeDone = 0;
    QObject::connect(&huge, &UserPhotoView::loadFinished, [&] { ++hugeDone; });
    huge.load(hugeServer.url());
    ASSERT_TRUE(waitUntil([&] { return hugeDone == 1; }));
    EXPECT_FALSE(huge.hasPhoto());

    // The view replaced while its photo is on the way: the download ends with it.
    const auto pane = makePane();
    cloud::AuthUser user;
    user.uid = "u1";
    user.displayName = "Ada";
    user.photoURL = photoServer.url();
    pane->showSignedInUser(user);
    // No events have run since the view was made, so the download cannot have finished yet and
    // must still be pending.
    ASSERT_TRUE(pane->currentInterfaceView()->findChild<UserPhotoView*>()->pendingReply());
    pane->showSignInButton();
    // Long enough for the local server's answer to arrive, so a reply that still reached for the
    // removed view would do so within the test.
    processEventsFor(100);
    EXPECT_EQ(accountViews(*pane).size(), 1);
}

TEST_F(LeftPaneTest, RendersInBothThemes)
{
    DefaultsSetup::registerFonts(); // the fonts the program registers at start-up
    addProject("Home");
    addProject("A project whose name is far too long for the pane to show whole");
    for (const bool dark : {false, true}) {
        setDark(dark);
        const auto pane = makePane();
        cloud::AuthUser user;
        user.uid = "u1";
        user.displayName = "Ada Lovelace";
        pane->showSignedInUser(user);
        const QImage image = render(pane.get(), dark ? "left_pane_dark" : "left_pane_light");
        // A pixel near the corner lies outside all the content and shows the pane's own
        // background.
        EXPECT_EQ(QColor(image.pixel(2, 2)), dark ? QColor("#222222") : QColor("#FFFFFF"));
        const QStringList texts = visibleTexts(pane.get());
        for (const QString& text : {QString("Home"), QString("Ada Lovelace"), QString("\u00A0\u00A0Add project")})
            EXPECT_TRUE(texts.contains(text)) << text.toStdString();
        QStringList clipped = clippedTexts(pane.get());
        // Any other name in this list is a text that lost its end by mistake.
        clipped.removeAll("A project whose name is far too long for the pane to show whole"); // elided on purpose
        EXPECT_TRUE(clipped.isEmpty()) << clipped.join(", ").toStdString();
        // The names are drawn in the theme's text colour.
        auto* firstRow = pane->projectsCollectionView()->itemForIndex(0);
        // The label's rectangle is moved into the pane's coordinates, since its own position is
        // relative to the row.
        const QRect nameRect(firstRow->projectNameTextField()->mapTo(pane.get(), QPoint(0, 0)),
                             firstRow->projectNameTextField()->size());
        const QColor textColor = dark ? QColor("#FFFFFF") : QColor("#505C6C");
        bool drawn = false;
        // The search stops at the first match. One pixel is enough, as smoothed letters have few
        // pixels in the full colour and the rest are mixed with the background.
        for (int x = nameRect.left(); x <= nameRect.right() && !drawn; ++x)
            for (int y = nameRect.top(); y <= nameRect.bottom() && !drawn; ++y) {
                const QColor c = image.pixelColor(x * image.width() / pane->width(), y * image.height() / pane->height());
                // The three differences are added: against #505C6C, which is (80, 92, 108), a
                // pixel of (85, 97, 113) is 15 off and counts as text.
                drawn = qAbs(c.red() - textColor.red()) + qAbs(c.green() - textColor.green()) + qAbs(c.blue() - textColor.blue()) < 30;
            }
        EXPECT_TRUE(drawn) << "no text in the theme's colour";
        auto* longRow = pane->projectsCollectionView()->itemForIndex(1);
        // The character is the ellipsis, and it is looked for in the shown text because text()
        // keeps the whole name.
        EXPECT_TRUE(longRow->projectNameTextField()->shownText().endsWith(QChar(0x2026)));
    }
}

// Where the parts of the pane sit, signed out and signed in with a photo, in
// both themes (the pictures are kept for comparing the pane's looks).
TEST_F(LeftPaneTest, PlacesTheAccountAreaTheListAndTheBarSignedOutAndWithAPhoto)
{
    DefaultsSetup::registerFonts();
    addProject("Home");
    TinyPhotoServer photoServer(redPhotoPng());
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        const QString theme = dark ? "_dark" : "_light";
        setDark(dark);
        const auto pane = makePane();
        ASSERT_EQ(pane->currentInterfaceView()->objectName(), "signInView");
        // Signed out, the view starts 10 in and ends at 10 + 250 = 260, the pane's right edge;
        // signed in, it takes the whole width and the photo has the margin of 10 instead.
        EXPECT_EQ(pane->currentInterfaceView()->geometry(), QRect(10, 20, 250, 40));
        EXPECT_EQ(pane->currentInterfaceView()->findChild<QPushButton*>("signInButton")->geometry().topLeft(), QPoint(0, 0));
        const QRect bar = pane->buttonStackView()->geometry();
        EXPECT_EQ(bar.left(), 0);
        EXPECT_EQ(bar.width(), 260);
        EXPECT_EQ(bar.bottom(), 599);
        // The list starts right under the account area, which ends at 20 + 40 = 60, and stops 20
        // above the bar. A bar 42 high starts at 558, so the list is 558 - 20 - 60 = 478 high; 3
        // stay free on each side.
        EXPECT_EQ(pane->projectsCollectionView()->geometry(), QRect(3, 60, 254, bar.top() - 20 - 60));
        EXPECT_EQ(pane->importButton()->geometry(), QRect(15, 10, 18, 22));
        EXPECT_EQ(pane->buttonContainerView()->geometry().right(), 259);
        render(pane.get(), "left_pane_signed_out" + theme);

        cloud::AuthUser user;
        user.uid = "u1";
        user.displayName = "Ada Lovelace";
        user.photoURL = photoServer.url();
        pane->showSignedInUser(user);
        auto* photo = pane->currentInterfaceView()->findChild<UserPhotoView*>();
        // The photo comes over a real local connection, so the picture must not be drawn before it
        // has arrived.
        ASSERT_TRUE(waitUntil([&] { return photo->hasPhoto(); }));
        EXPECT_EQ(pane->currentInterfaceView()->geometry(), QRect(0, 20, 260, 40));
        // A photo 30 high in an area of 40 leaves 5 above and 5 below.
        EXPECT_EQ(photo->geometry(), QRect(10, 5, 30, 30));
        auto* dots = pane->currentInterfaceView()->findChild<QToolButton*>("dotsButton");
        EXPECT_EQ(dots->geometry().right(), 259);
        EXPECT_EQ(dots->width(), 20);
        const QImage image = render(pane.get(), "left_pane_signed_in_photo" + theme);
        const QPoint photoCentre = photo->mapTo(pane.get(), photo->rect().center());
        // The served picture is red all over, so its centre stays plain red however it is scaled
        // or cut to shape. The point is scaled as well, for a picture larger than the pane.
        EXPECT_EQ(QColor(image.pixel(photoCentre * image.width() / pane->width())), QColor(Qt::red));
    }
    setDark(false);
}


} // namespace
