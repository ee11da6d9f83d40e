/*
 * Drives a real MainWindow through mouse, keyboard and accessibility events and checks what
 * follows: which page is on show, which sidebar entry is highlighted, where the focus is and which
 * colours are painted. A press on an entry runs its callback, which has the storyboard make a new
 * page and the content area replace the old one. Colours depend on the AppleInterfaceStyle default
 * and on the application palette, which outlive a window, so tests that change the palette put it
 * back themselves. Waits between steps let delayed clicks, page changes and the sound stop take
 * place.
 */
#include "app/ContentManagerViewController.h"
#include "app/DefaultsSetup.h"
#include "app/MainStoryboard.h"
#include "app/MainWindow.h"
#include "app/SidebarViewController.h"
#include "platform/Images.h"
#include "platform/StatusItem.h"
#include "platform/StatusItemMenuBar.h"
#include "platform/Storyboard.h"
#include "platform/UserDefaults.h"
#include "services/Theme.h"
#include "support/AccessibilityChecks.h"
#include "support/WidgetChecks.h"
#include "ui/kit/MainViewViewController.h"

#include <QGraphicsOpacityEffect>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

using testsupport::processEventsFor;

// Gives 1.0 for a widget with no opacity effect, since Qt then paints it in full. The cast also
// yields null for a null effect, so that case needs no check of its own.
double opacityOf(QWidget* w)
{
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(w->graphicsEffect());
    return effect ? effect->opacity() : 1.0;
}

// The colour of the most opaque pixel of an icon.
QColor iconColor(const QImage& picture)
{
    // Brings the picture to one format with an alpha channel, whatever format the pixmap had, so
    // the alpha values compared below mean the same for each icon.
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    QColor best(Qt::transparent);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // Smoothed edge pixels are partly transparent and lose to the solid inside of the
            // shape. The comparison is strict, so among equally opaque pixels the first one found,
            // row by row, is kept. A fully transparent picture gives back the transparent start
            // value.
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() > best.alpha())
                best = c;
        }
    return best;
}

QColor iconColor(const QLabel* icon)
{
    return iconColor(icon->pixmap().toImage());
}

// The button holds a QIcon rather than a pixmap, so the icon is first drawn at 22 by 22 and then
// measured like the entries' icons.
QColor preferenceColor(SidebarViewController* sidebar)
{
    return iconColor(sidebar->preferenceButton()->icon().pixmap(22, 22).toImage());
}

// Sends a press without a release, which is enough because the entries act on the press. sendEvent
// delivers at once, so the entry's handler has run when this returns.
void click(QWidget* w)
{
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
}

// A key pressed and released on the widget that has the focus.
void keyClick(QWidget* w, Qt::Key key)
{
    // Space and Tab carry their character as a real keyboard would send it; Return and Enter go
    // out with an empty text.
    const QString text = key == Qt::Key_Space ? QStringLiteral(" ") : key == Qt::Key_Tab ? QStringLiteral("\t") : QString();
    // Both events go to w, even when the press has moved the focus elsewhere, as choosing Feedback
    // does.
    for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        QKeyEvent event(type, key, Qt::NoModifier, text);
        QApplication::sendEvent(w, &event);
    }
}

// Gives each test its own storyboard and a shown window in light mode, so a test can replace a
// page's factory or an entry's callback without touching the next test.
class MainWindowTest : public ::testing::Test
{
protected:
    // Registered fonts belong to the whole application, so once for the suite is enough.
    static void SetUpTestSuite() { ASSERT_EQ(DefaultsSetup::registerFonts(), std::nullopt); }

    void SetUp() override
    {
        // Without the key the theme is light. It is removed before the window is made, so the
        // first page and the sidebar start in light colours.
        platform::UserDefaults::standard().remove("AppleInterfaceStyle");
        MainStoryboard::registerControllers(storyboard);
        window = std::make_unique<MainWindow>(&storyboard);
        window->show();
        processEventsFor(20);
    }
    // Tests that switch to dark may end with the key still set, and the defaults are shared beyond
    // this fixture.
    void TearDown() override { platform::UserDefaults::standard().remove("AppleInterfaceStyle"); }

    SidebarViewController* sidebar() const { return window->viewController()->sidebarViewController(); }
    ContentManagerViewController* content() const { return window->viewController()->contentManagerViewController(); }
    SidebarButtonView* entry(const char* id) const { return sidebar()->sidebarButtonViewWithID(id); }
    // Collects the highlighted entries in sidebar order. Comparing the whole list with a single ID
    // checks two things at once: the right entry is highlighted and no other one is.
    QStringList highlightedEntries() const
    {
        QStringList ids;
        for (const auto& row : SidebarViewController::sidebarButtonViewIDs())
            if (entry(row.buttonViewID.toLatin1().constData())->highlighted)
                ids.append(row.buttonViewID);
        return ids;
    }

    // Declared before the window, which is given its address, so that it is destroyed after the
    // window.
    platform::Storyboard storyboard{"Main"};
    std::unique_ptr<MainWindow> window;
};

TEST_F(MainWindowTest, ShowsTheSidebarAndTheTasksPageAtStartInLightAndDarkMode)
{
    const QStringList titles = {"Tasks", "Statistics", "Settings", "Feedback", "Leaderboard", "Sound"};
    const QImage light = testsupport::render(window.get(), "mainwindow-light");
    EXPECT_FALSE(light.isNull());
    for (const QString& t : titles)
        EXPECT_TRUE(testsupport::visibleTexts(sidebar()).contains(t)) << t.toStdString();
    EXPECT_EQ(testsupport::clippedTexts(window.get()), QStringList());
    EXPECT_EQ(content()->currentViewController()->objectName(), "TaskStoryboardID");

    // After launch: Tasks at full opacity in its highlight colour, the five others at 0.35.
    EXPECT_EQ(highlightedEntries(), QStringList{"TaskButtonView"});
    SidebarButtonView* tasks = entry("TaskButtonView");
    EXPECT_DOUBLE_EQ(opacityOf(tasks->titleTextField()), 1.0);
    EXPECT_EQ(iconColor(tasks->iconImageView()).name(), "#5c5daf");
    EXPECT_EQ(tasks->titleTextField()->palette().color(QPalette::WindowText).name(), "#505c6c");
    for (const char* id : {"StatisticButtonView", "SettingsButtonView", "FeedbackButtonView", "LeaderboardButtonView",
                           "SoundButtonView"}) {
        // Title and icon are dimmed by separate effects, so each is measured on its own.
        EXPECT_DOUBLE_EQ(opacityOf(entry(id)->titleTextField()), 0.35) << id;
        EXPECT_DOUBLE_EQ(opacityOf(entry(id)->iconImageView()), 0.35) << id;
        EXPECT_EQ(iconColor(entry(id)->iconImageView()).name(), "#505c6c") << id;
    }
    EXPECT_EQ(preferenceColor(sidebar()).name(), "#505c6c");
    EXPECT_EQ(light.pixelColor(20, 300).name(), "#ffffff"); // the sidebar background

    // The desktop switches to dark: titles, icons and background recolour at once.
    platform::UserDefaults::standard().set("AppleInterfaceStyle", "Dark");
    // The default is set before the palette, so code that reacts to the palette change already
    // reads the dark theme.
    QPalette dark = QApplication::palette();
    dark.setColor(QPalette::Window, QColor("#202020"));
    QApplication::setPalette(dark);
    // No events are processed since the switch, so these checks pass only if the recolouring
    // happens within the calls above.
    EXPECT_EQ(tasks->titleTextField()->palette().color(QPalette::WindowText).name(), "#ffffff");
    // In dark mode the highlighted icon and the plain ones share a colour, unlike light mode,
    // where they are #5c5daf and #505c6c.
    EXPECT_EQ(iconColor(tasks->iconImageView()).name(), "#d9d9d9");
    EXPECT_EQ(iconColor(entry("SoundButtonView")->iconImageView()).name(), "#d9d9d9");
    EXPECT_EQ(preferenceColor(sidebar()).name(), "#ffffff");
    const QImage darkImage = testsupport::render(window.get(), "mainwindow-dark");
    EXPECT_EQ(darkImage.pixelColor(20, 300).name(), "#303440");
    // The highlighted title is drawn in its colour: its brightest pixel is white.
    const QRect title(tasks->titleTextField()->mapTo(window.get(), QPoint(0, 0)), tasks->titleTextField()->size());
    // Letters cover only some pixels and their edges are blended, so the maximum over the title's
    // rectangle is taken instead of one fixed point. The background #303440 has a grey value of
    // (48*11 + 52*16 + 64*5) / 32 = 52 and white has 255, so a result above 230 can only come from
    // nearly white text.
    int brightest = 0;
    for (int y = title.top(); y <= title.bottom(); ++y)
        for (int x = title.left(); x <= title.right(); ++x)
            brightest = std::max(brightest, qGray(darkImage.pixel(x, y)));
    EXPECT_GT(brightest, 230);
    // The palette belongs to the application and TearDown does not restore it; left dark, it would
    // carry over into later tests.
    QApplication::setPalette(QPalette());
}

// A screen reader finds six buttons named by their titles, the current page's
// checked, and can press them; so can the keyboard.
TEST_F(MainWindowTest, TheSidebarEntriesAreButtonsThatShowTheCurrentPageAndCanBePressed)
{
    const QStringList titles = {"Tasks", "Statistics", "Settings", "Feedback", "Leaderboard", "Sound"};
    // Asks the accessible objects again on each call, so the result is the current state. It reads
    // what assistive technology is told, while highlightedEntries reads the widget's own flag; the
    // two must agree. The local named entry hides the fixture's method, hence this->entry.
    auto checkedEntries = [&] {
        QStringList checked;
        for (const auto& row : SidebarViewController::sidebarButtonViewIDs()) {
            QAccessibleInterface* entry = QAccessible::queryAccessibleInterface(this->entry(row.buttonViewID.toLatin1().constData()));
            if (entry->state().checked)
                checked << entry->text(QAccessible::Name);
        }
        return checked;
    };
    QStringList names;
    for (const auto& row : SidebarViewController::sidebarButtonViewIDs()) {
        QAccessibleInterface* entry = QAccessible::queryAccessibleInterface(this->entry(row.buttonViewID.toLatin1().constData()));
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->role(), QAccessible::Button);
        EXPECT_TRUE(entry->state().checkable);
        // Stops the test here if there is no action interface, as the next line would go through a
        // null pointer.
        ASSERT_TRUE(entry->actionInterface());
        EXPECT_FALSE(entry->actionInterface()->actionNames().isEmpty());
        names << entry->text(QAccessible::Name);
    }
    EXPECT_EQ(names, titles);
    EXPECT_EQ(checkedEntries(), QStringList{"Tasks"});
    EXPECT_EQ(testsupport::accessibilityFaults(sidebar()), QStringList());
    EXPECT_EQ(sidebar()->preferenceButton()->accessibleName(), "Preferences"); // an image without title

    // Pressed through its action, as a screen reader does.
    QAccessibleInterface* statistics = QAccessible::queryAccessibleInterface(entry("StatisticButtonView"));
    statistics->actionInterface()->doAction(statistics->actionInterface()->actionNames().first());
    // The accessible press clicks a moment later, not within doAction, so the page is checked only
    // after a wait.
    processEventsFor(200);
    EXPECT_EQ(content()->currentViewController()->objectName(), "StatisticStoryboardID");
    EXPECT_EQ(highlightedEntries(), QStringList{"StatisticButtonView"});
    EXPECT_EQ(checkedEntries(), QStringList{"Statistics"});
    // Pressing the current page's entry again keeps it current (and makes a fresh page).
    QWidget* before = content()->currentViewController();
    statistics->actionInterface()->doAction(statistics->actionInterface()->actionNames().first());
    processEventsFor(200);
    EXPECT_NE(content()->currentViewController(), before);
    EXPECT_EQ(checkedEntries(), QStringList{"Statistics"});

    // And from the keyboard: Space on the focused entry.
    SidebarButtonView* leaderboard = entry("LeaderboardButtonView");
    leaderboard->setFocus(Qt::TabFocusReason);
    // The key goes down and up in full, so the check does not depend on which of the two the entry
    // acts on.
    QKeyEvent spaceDown(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
    QKeyEvent spaceUp(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, " ");
    QApplication::sendEvent(leaderboard, &spaceDown);
    QApplication::sendEvent(leaderboard, &spaceUp);
    processEventsFor(50);
    EXPECT_EQ(content()->currentViewController()->objectName(), "LeaderboardStoryboardID");
    EXPECT_EQ(checkedEntries(), QStringList{"Leaderboard"});

    // A mouse press acts once.
    int switches = 0;
    auto* sound = entry("SoundButtonView");
    // The original callback is kept and called from the counting one, so the page still changes
    // while the presses are counted.
    auto previous = sound->onClickCallback;
    sound->onClickCallback = [&](SidebarButtonView* view) {
        ++switches;
        previous(view);
    };
    click(sound);
    // After a release the left button is no longer held, so it is named as the cause while the set
    // of held buttons is empty. If the entry acted on the release as well, the count would be 2.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), sound->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(sound, &release);
    processEventsFor(50);
    EXPECT_EQ(switches, 1);
    EXPECT_EQ(checkedEntries(), QStringList{"Sound"});
}

// A page chosen from the keyboard (Space, Return or Enter) or by assistive
// technology leaves the keyboard on the sidebar, or on the page's first field
// where the page puts it there (Feedback); Tab goes on from there. The mouse
// gives no entry the focus.
TEST_F(MainWindowTest, ChoosingAPageWithoutAMouseKeepsTheKeyboardFocus)
{
    // Qt reports a focus widget only for the active window, and show() alone does not guarantee
    // that this window is active.
    QApplication::setActiveWindow(window.get());
    const auto pageName = [&] { return content()->currentViewController()->objectName(); };
    struct Case
    {
        const char* entry;
        Qt::Key key;
        const char* page;
    };
    // The window starts on Tasks, so Tasks comes last and each case really changes the page.
    // Feedback is left out because it takes the focus into its own field; it is checked separately
    // below.
    const Case cases[] = {
        {"StatisticButtonView", Qt::Key_Space, "StatisticStoryboardID"},
        {"SettingsButtonView", Qt::Key_Return, "SettingsStoryboardID"},
        {"LeaderboardButtonView", Qt::Key_Enter, "LeaderboardStoryboardID"},
        {"SoundButtonView", Qt::Key_Return, "SoundStoryboardID"},
        {"TaskButtonView", Qt::Key_Enter, "TaskStoryboardID"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        entry(c.entry)->setFocus(Qt::TabFocusReason);
        keyClick(entry(c.entry), c.key);
        processEventsFor(20);
        EXPECT_EQ(pageName(), c.page);
        EXPECT_EQ(highlightedEntries(), QStringList{c.entry});
        // The old page has been replaced by now, and the focus must have survived that on the
        // entry itself.
        EXPECT_EQ(QApplication::focusWidget(), entry(c.entry));
    }
    // Tab goes on from the chosen entry, not from the window's first control.
    entry("StatisticButtonView")->setFocus(Qt::TabFocusReason);
    keyClick(entry("StatisticButtonView"), Qt::Key_Space);
    processEventsFor(20);
    testsupport::render(window.get(), "sidebar_chosen_entry_keeps_focus");
    // Sent to whatever holds the focus, as a real key would be. Settings follows Statistics in the
    // sidebar, so it must be the next stop.
    keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), entry("SettingsButtonView"));

    // Feedback gives the keyboard to its first field.
    entry("FeedbackButtonView")->setFocus(Qt::TabFocusReason);
    keyClick(entry("FeedbackButtonView"), Qt::Key_Return);
    processEventsFor(20);
    EXPECT_EQ(pageName(), "FeedbackStoryboardID");
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    // isAncestorOf is false for the page itself, so the focus must be on a widget inside it.
    EXPECT_TRUE(content()->currentViewController()->isAncestorOf(QApplication::focusWidget()));

    // Assistive technology presses an entry while the keyboard is in the page,
    // which goes: the keyboard goes to the entry.
    QAccessibleInterface* statistics = QAccessible::queryAccessibleInterface(entry("StatisticButtonView"));
    // At this point the focus is still in a field of the Feedback page, which this press replaces.
    statistics->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    processEventsFor(200);
    EXPECT_EQ(pageName(), "StatisticStoryboardID");
    EXPECT_EQ(QApplication::focusWidget(), entry("StatisticButtonView"));
    EXPECT_EQ(statistics->actionInterface()->keyBindingsForAction(QAccessibleActionInterface::pressAction()),
              (QStringList{"Space", "Return"}));

    // The preference button, from the keyboard, shows Settings and keeps the focus.
    QToolButton* preferences = sidebar()->preferenceButton();
    // The preference button is not one of the sidebar entries, so its handling of the focus is
    // checked apart from the table above.
    preferences->setFocus(Qt::TabFocusReason);
    keyClick(preferences, Qt::Key_Return);
    processEventsFor(20);
    EXPECT_EQ(pageName(), "SettingsStoryboardID");
    EXPECT_EQ(QApplication::focusWidget(), preferences);

    // A mouse press from the page gives the entry no focus (and no ring).
    entry("FeedbackButtonView")->setFocus(Qt::TabFocusReason);
    keyClick(entry("FeedbackButtonView"), Qt::Key_Space);
    processEventsFor(20);
    // Makes sure the press below starts with the focus inside the page that is about to go, which
    // is the case under test.
    ASSERT_TRUE(content()->currentViewController()->isAncestorOf(QApplication::focusWidget()));
    click(entry("SoundButtonView"));
    processEventsFor(20);
    EXPECT_EQ(pageName(), "SoundStoryboardID");
    // Says only where the focus must not be; where it ends up after a mouse press is left open.
    EXPECT_NE(QApplication::focusWidget(), entry("SoundButtonView"));
}

TEST_F(MainWindowTest, EveryClickMakesANewPageAndMovesTheHighlight)
{
    // A QPointer turns null when its widget is deleted, so it can show that the old page is
    // destroyed and not merely hidden.
    QPointer<QWidget> first = content()->currentViewController();
    click(entry("StatisticButtonView"));
    processEventsFor(10);
    EXPECT_TRUE(first.isNull()); // the replaced page is gone
    QPointer<QWidget> statistic = content()->currentViewController();
    EXPECT_EQ(statistic->objectName(), "StatisticStoryboardID");
    EXPECT_EQ(highlightedEntries(), QStringList{"StatisticButtonView"});
    EXPECT_DOUBLE_EQ(opacityOf(entry("TaskButtonView")->titleTextField()), 0.35);
    EXPECT_DOUBLE_EQ(opacityOf(entry("StatisticButtonView")->iconImageView()), 1.0);
    EXPECT_EQ(iconColor(entry("StatisticButtonView")->iconImageView()).name(), "#5c5daf");
    EXPECT_EQ(iconColor(entry("TaskButtonView")->iconImageView()).name(), "#505c6c");
    testsupport::render(window.get(), "mainwindow-statistic-light");
    // A fresh page must take the full size of the content area without waiting for a window
    // resize.
    EXPECT_EQ(statistic->geometry(), content()->rect());

    // The entry of the page on show gives a fresh instance.
    click(entry("StatisticButtonView"));
    processEventsFor(10);
    EXPECT_TRUE(statistic.isNull());
    EXPECT_EQ(content()->currentViewController()->objectName(), "StatisticStoryboardID");
    EXPECT_EQ(highlightedEntries(), QStringList{"StatisticButtonView"});
}

TEST_F(MainWindowTest, APageThatCannotBeMadeLeavesPageAndHighlight)
{
    // Registering the ID again replaces its factory in the storyboard the window already uses, so
    // the next click on Feedback gets a null page.
    storyboard.registerController("FeedbackStoryboardID", [] { return std::unique_ptr<QWidget>(); });
    int stops = 0;
    // Counts the calls in place of stopping real sounds.
    sidebar()->setStopAllSoundsHook([&] { ++stops; });
    QWidget* before = content()->currentViewController();
    click(entry("FeedbackButtonView"));
    // Longer than the sidebar's 0.1 s delay before it stops sounds, so a stop scheduled by the
    // failed switch would be counted below.
    processEventsFor(200);
    EXPECT_EQ(content()->currentViewController(), before);
    EXPECT_EQ(highlightedEntries(), QStringList{"TaskButtonView"});
    EXPECT_EQ(stops, 0);
}

TEST_F(MainWindowTest, AmbientSoundsStopShortlyAfterASwitchToAnyPageButSound)
{
    int stops = 0;
    sidebar()->setStopAllSoundsHook([&] { ++stops; });
    click(entry("SoundButtonView"));
    // Waits well past the delay, so a count of 0 means that no stop was scheduled and not that it
    // is still to come.
    processEventsFor(250);
    EXPECT_EQ(stops, 0);

    click(entry("LeaderboardButtonView"));
    // The click is delivered synchronously and no events run in between, so a stop counted here
    // would have been made within the click itself.
    EXPECT_EQ(stops, 0); // not at once: the new page is shown first
    EXPECT_EQ(content()->currentViewController()->objectName(), "LeaderboardStoryboardID");
    // Polls for up to a second instead of sleeping for the exact delay, which keeps a slow machine
    // from failing the test.
    EXPECT_TRUE(testsupport::waitUntil([&] { return stops == 1; }, 1000));
}

TEST_F(MainWindowTest, LayoutPassesKeepOneSeparatorAtTheRightEdge)
{
    // Eleven widths, from 1024 to 1094 in steps of 7, each causing a new layout. They start at the
    // minimum width, since a smaller request would be raised to it.
    for (int w = 1024; w < 1100; w += 7)
        window->resize(w, 760);
    processEventsFor(10);
    int separators = 0;
    // Only direct children are counted, each match adding 1. A layout pass that made a new line
    // without reusing the old one would push the sum above 1.
    for (QWidget* child : sidebar()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        separators += child->objectName() == "separatorLine";
    EXPECT_EQ(separators, 1);
    // QRect::right() is the last column inside the rectangle, so for a sidebar 200 wide the line
    // must end at 199.
    EXPECT_EQ(sidebar()->separatorLine()->geometry().right(), sidebar()->width() - 1);
    EXPECT_EQ(sidebar()->separatorLine()->height(), sidebar()->height());
}

TEST_F(MainWindowTest, WindowLookAndTheWindowMenu)
{
    EXPECT_EQ(window->windowTitle(), "Quillmere");
    EXPECT_EQ(window->minimumSize(), QSize(1024, 728));
    // A request below the minimum is raised to it, so 600 by 400 must not come through.
    window->resize(600, 400);
    EXPECT_GE(window->width(), 1024);
    EXPECT_GE(window->height(), 728);

    // Counts over all the menus in the bar, so a second item is noticed even if it landed in
    // another menu. Top-level actions without a menu are passed over.
    auto countShowItems = [&] {
        int n = 0;
        for (QAction* item : window->menuBar()->actions())
            if (item->menu())
                for (QAction* sub : item->menu()->actions())
                    n += sub->text() == "Show Main Window";
        return n;
    };
    // A menu bar without "Window" got one; later appearances leave it alone.
    EXPECT_EQ(countShowItems(), 1);
    // A second appearance runs the show handling again, which must find the item already there.
    window->hide();
    window->show();
    processEventsFor(10);
    EXPECT_EQ(countShowItems(), 1);

    // A menu bar that already has "Window" gets the item there, once.
    MainWindow other(&storyboard);
    // The menu is added before show(), because it is on appearing that the window looks for a
    // "Window" menu.
    QMenu* windowMenu = other.menuBar()->addMenu("Window");
    windowMenu->addAction("Minimize");
    other.show();
    processEventsFor(10);
    // Still one top-level menu: the existing one was used and no second "Window" was added beside
    // it.
    EXPECT_EQ(other.menuBar()->actions().size(), 1);
    // "Minimize" plus the new item, which is placed after what was already there.
    ASSERT_EQ(windowMenu->actions().size(), 2);
    EXPECT_EQ(windowMenu->actions().last()->text(), "Show Main Window");
    EXPECT_EQ(windowMenu->actions().last()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_M));
}

// The page on show is made anew in the colours of a new theme, on the same
// entry; a page holding typed text keeps it, and its colours, until left.
TEST_F(MainWindowTest, ASwitchOfTheThemeRecoloursThePageOnShowUnlessItHoldsTypedText)
{
    // Sets the stored style first and the palette second, as the palette change is what sets off
    // the recolouring. The two window colours differ, so each switch is a real change of palette.
    const auto switchTo = [](bool dark) {
        if (dark)
            platform::UserDefaults::standard().set("AppleInterfaceStyle", "Dark");
        else
            platform::UserDefaults::standard().remove("AppleInterfaceStyle");
        QPalette palette = QApplication::palette();
        palette.setColor(QPalette::Window, dark ? QColor("#202020") : QColor("#EFEFEF"));
        QApplication::setPalette(palette);
        processEventsFor(20);
    };
    // Gives an empty string when the page has no backgroundView, so a comparison fails with a
    // readable message instead of crashing on a null pointer.
    const auto pageBackground = [this] {
        auto* view = content()->currentViewController()->findChild<QWidget*>("backgroundView");
        return view ? view->palette().color(QPalette::Window).name() : QString();
    };
    // Shows the page directly and not through a click; the return value tells whether the page
    // could be made.
    ASSERT_TRUE(window->viewController()->showMainView(entry("StatisticButtonView")));
    QPointer<QWidget> statistics = content()->currentViewController();
    EXPECT_EQ(pageBackground(), "#f5f7f8");

    switchTo(true);
    // The page held no typed text, so it was destroyed and made anew; the lines below check that
    // the page ID and the highlight are the same as before.
    EXPECT_TRUE(statistics.isNull());
    EXPECT_EQ(content()->currentViewController()->objectName(), "StatisticStoryboardID");
    EXPECT_EQ(highlightedEntries(), QStringList{"StatisticButtonView"});
    EXPECT_EQ(pageBackground(), "#1c2021");

    ASSERT_TRUE(window->viewController()->showMainView(entry("FeedbackButtonView")));
    QPointer<QWidget> feedback = content()->currentViewController();
    auto* field = feedback->findChild<QLineEdit*>();
    ASSERT_NE(field, nullptr);
    field->setFocus();
    // The letter arrives as a key event, as when a person types. In Qt, setText would clear the
    // field's modified mark, while typing sets it.
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QApplication::sendEvent(field, &key);
    ASSERT_EQ(field->text(), "a");
    switchTo(false);
    // Compares instances, not only IDs. Had the page been remade, feedback would be null here and
    // the check would fail.
    EXPECT_EQ(content()->currentViewController(), feedback.data());
    EXPECT_EQ(field->text(), "a");
    // The next page shown is in the new colours.
    ASSERT_TRUE(window->viewController()->showMainView(entry("StatisticButtonView")));
    EXPECT_EQ(pageBackground(), "#f5f7f8");
    QApplication::setPalette(QPalette());
}

TEST_F(MainWindowTest, TheMenuBarFollowsTheThemeAndHoldsTheStatusItemWithoutATray)
{
    // The focus timer's item, as the engine shows it while an interval runs.
    platform::StatusItem item;
    item.setIcon(*platform::Images::named("focusicon_red", QSize(), 4.0), false);
    QFont font = QApplication::font();
    font.setPixelSize(14);
    item.setTitleFont(font);
    // The title used for fitting and the title shown are set separately; the check of shownTitle
    // below expects the second, "24:59".
    item.fitTitle("25:00");
    item.setTitle("24:59");
    // The checks below look for the item's button in the window's menu bar, so the test ends here
    // if something else carries the item.
    ASSERT_EQ(item.carrier(), platform::StatusItemCarrierKind::MenuBar);
    auto* button = window->menuBar()->findChild<platform::StatusItemButton*>("statusItemButton");
    ASSERT_NE(button, nullptr);
    processEventsFor(10);

    QMenuBar* bar = window->menuBar();
    // The picture is of the whole window, so the middle of the bar is first mapped to window
    // coordinates.
    const auto barColour = [&](const QImage& image) {
        const QPoint middle = bar->mapTo(window.get(), QPoint(bar->width() / 2, bar->height() / 2));
        return QColor(image.pixel(middle)).name();
    };
    const QImage light = testsupport::render(window.get(), "mainwindow-menubar-light");
    EXPECT_EQ(barColour(light), "#ffffff");
    EXPECT_EQ(button->palette().color(QPalette::ButtonText).name(), "#505c6c");
    EXPECT_EQ(button->shownTitle(), "24:59");
    // The button's corner is mapped to the bar before comparing, as its own geometry is relative
    // to its parent, which need not be the bar. The whole button must fit, not just overlap.
    EXPECT_TRUE(bar->rect().contains(QRect(button->mapTo(bar, QPoint(0, 0)), button->size())));

    platform::UserDefaults::standard().set("AppleInterfaceStyle", "Dark");
    QPalette dark = QApplication::palette();
    dark.setColor(QPalette::Window, QColor("#202020"));
    QApplication::setPalette(dark);
    // Gives the bar and the button time to take on the new colours before the window is drawn
    // again.
    processEventsFor(10);
    const QImage darkImage = testsupport::render(window.get(), "mainwindow-menubar-dark");
    EXPECT_EQ(barColour(darkImage), "#303440");
    EXPECT_EQ(button->palette().color(QPalette::ButtonText).name(), "#ffffff");
    QApplication::setPalette(QPalette());
}

// Uses the application's shared storyboard and no window, so it covers the real registrations,
// including controllers that are not sidebar pages.
TEST(MainStoryboardTest, EveryIdentifierGivesANewController)
{
    platform::Storyboard& storyboard = MainStoryboard::main();
    for (const char* id : {"TaskStoryboardID", "StatisticStoryboardID", "SettingsStoryboardID", "FeedbackStoryboardID",
                           "LeaderboardStoryboardID", "SoundStoryboardID", "SignInViewControllerID",
                           "AddProjectViewControllerID", "GeneralSettingsViewControllerID",
                           "IntervalSettingsViewControllerID", "IntervalMenuController"}) {
        // Both controllers are alive when their addresses are compared, so different addresses
        // prove two separate objects.
        auto a = storyboard.instantiateController(id);
        auto b = storyboard.instantiateController(id);
        ASSERT_TRUE(a && b) << id;
        EXPECT_NE(a.get(), b.get());
    }
    // An unknown ID gives null, the same result as the empty factory in the test of a page that
    // cannot be made.
    EXPECT_EQ(storyboard.instantiateController("NoSuchID"), nullptr);
    // Every sidebar entry names a page of the storyboard.
    for (const auto& row : SidebarViewController::sidebarButtonViewIDs())
        EXPECT_TRUE(storyboard.contains(row.mainViewStoryboardID));
}

} // namespace
