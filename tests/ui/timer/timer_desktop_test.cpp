// The status item and its popover on a real X display (ctest runs these under
// xvfb-run and a private session bus; elsewhere they are skipped): in the main
// window's menu bar without a tray, in an X11 tray (trayer), and as a
// StatusNotifierItem whose host asks for a click at a point.
#include "ui/timer/TimerPopover.h"

#include "platform/StatusItemMenuBar.h"
#include "services/TimerEngineFixture.h"
#include "support/TestStatusNotifierWatcher.h"
#include "support/WaitFor.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QWindow>
#include <QMainWindow>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QSystemTrayIcon>

namespace {

using platform::StatusItemCarrierKind;
using testsupport::waitFor;

// Real keys of the X server's keyboard, to whichever window has the focus.
bool pressKeys(const QStringList& keys)
{
    return QProcess::execute("xdotool", QStringList{"key", "--delay", "60"} + keys) == 0;
}

// What a screen reader finds among the application's windows.
QAccessibleInterface* applicationChildFor(QObject* object)
{
    QAccessibleInterface* application = QAccessible::queryAccessibleInterface(qApp);
    for (int i = 0; application && i < application->childCount(); ++i) {
        if (QAccessibleInterface* child = application->child(i); child && child->object() == object)
            return child;
    }
    return nullptr;
}

QString focusedName()
{
    QWidget* focused = QApplication::focusWidget();
    return focused ? focused->accessibleName() : QString();
}

// A real click of the X server's pointer at a screen point.
bool clickAt(const QPoint& at)
{
    return QProcess::execute("xdotool", {"mousemove", "--sync", QString::number(at.x()), QString::number(at.y()),
                                         "click", "1"})
        == 0;
}

class TimerDesktopTest : public TimerEngineTest
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != "xcb" || QStandardPaths::findExecutable("xdotool").isEmpty())
            GTEST_SKIP() << "needs an X display and xdotool (ctest runs this under xvfb-run)";
        TimerEngineTest::SetUp();
        // The engine is made again by each test once the desktop is ready, with the real popover.
        environment = engine->environment();
        environment.makePopover = TimerPopover::factory(clock);
        engine.reset();
    }

    void TearDown() override
    {
        engine.reset();
        platform::StatusBar::system().setMenuBar(nullptr);
        if (trayer.state() != QProcess::NotRunning) {
            trayer.terminate();
            trayer.waitForFinished(3000);
        }
    }

    void makeEngine()
    {
        engine = std::make_unique<PomodoroTimerManager>(environment);
        engine->setupStatusItem();
    }

    bool carriedBy(StatusItemCarrierKind kind)
    {
        return waitFor([&] { return item().carrier() == kind; }, 5000);
    }

    TimerPopover* popover() { return dynamic_cast<TimerPopover*>(engine->popover()); }
    bool popoverShown()
    {
        return waitFor([&] { return popover() && popover()->isVisible(); }, 3000);
    }

    static QPoint centreOf(const QWidget* w) { return w->mapToGlobal(w->rect().center()); }

    PomodoroTimerManager::Environment environment;
    QProcess trayer;
};

TEST_F(TimerDesktopTest, WithoutATrayTheMenuBarShowsTheCountdownAndItsClickOpensThePopoverBelow)
{
    QMainWindow window;
    window.setGeometry(0, 0, 1024, 728);
    window.show();
    platform::StatusBar::system().setMenuBar(window.menuBar());
    makeEngine();
    ASSERT_TRUE(carriedBy(StatusItemCarrierKind::MenuBar));
    auto* button = window.menuBar()->findChild<platform::StatusItemButton*>("statusItemButton");
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(waitFor([&] { return button->isVisible() && button->width() > 0; }));

    ASSERT_TRUE(clickAt(centreOf(button)));
    ASSERT_TRUE(popoverShown());
    // Below the button, overlapping it sideways.
    const QRect anchor(button->mapToGlobal(QPoint(0, 0)), button->size());
    EXPECT_EQ(popover()->geometry().top(), anchor.bottom() + 1);
    EXPECT_TRUE(popover()->geometry().intersects(QRect(anchor.left(), 0, anchor.width(), 2000)));

    clock.advance(1);
    EXPECT_EQ(button->shownTitle(), "24:59");
    EXPECT_TRUE(engine->isTicking());

    QPushButton* pause = popover()->pauseButton();
    ASSERT_TRUE(clickAt(centreOf(pause)));
    ASSERT_TRUE(waitFor([&] { return !engine->isTicking(); }));
    EXPECT_EQ(engine->pauseCount(), 1);
    EXPECT_TRUE(popover()->resumeButton()->isVisible());

    // A click on the item while the popover is open closes it and starts nothing.
    ASSERT_TRUE(clickAt(centreOf(button)));
    ASSERT_TRUE(waitFor([&] { return !popover()->isVisible(); }));
    testsupport::spin(400);
    EXPECT_FALSE(popover()->isVisible());
    EXPECT_FALSE(engine->isTicking());
}

// As a keyboard or screen reader user meets it: Tab reaches the countdown, each
// way of pressing it opens the popover over the main window with the focus in
// it, Tab goes round its named controls and Space presses them.
TEST_F(TimerDesktopTest, TheKeyboardAndAScreenReaderReachTheCountdownAndThePopoversControls)
{
    QMainWindow window;
    auto* field = new QLineEdit;
    window.setCentralWidget(field);
    window.setGeometry(0, 0, 1024, 728);
    window.show();
    platform::StatusBar::system().setMenuBar(window.menuBar());
    environment.makePopover = TimerPopover::factory(clock, [&window] { return &window; });
    makeEngine();
    ASSERT_TRUE(carriedBy(StatusItemCarrierKind::MenuBar));
    auto* button = window.menuBar()->findChild<platform::StatusItemButton*>("statusItemButton");
    ASSERT_NE(button, nullptr);
    window.activateWindow();
    ASSERT_TRUE(waitFor([&] { return window.isActiveWindow() && button->isVisible(); }));
    field->setFocus();
    ASSERT_TRUE(pressKeys({"Tab"}));
    ASSERT_TRUE(waitFor([&] { return button->hasFocus(); })) << "Tab from the field reaches the countdown";

    QAccessibleInterface* countdown = QAccessible::queryAccessibleInterface(button);
    ASSERT_NE(countdown, nullptr);
    EXPECT_EQ(countdown->role(), QAccessible::Button);
    EXPECT_EQ(countdown->text(QAccessible::Name), "Focus timer");
    ASSERT_NE(countdown->actionInterface(), nullptr);
    EXPECT_TRUE(countdown->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));

    const std::vector<std::pair<QString, std::function<void()>>> presses{
        {"the accessible press", [&] { countdown->actionInterface()->doAction(QAccessibleActionInterface::pressAction()); }},
        {"Space", [&] { pressKeys({"space"}); }},
        {"Enter", [&] { pressKeys({"Return"}); }},
    };
    for (const auto& [how, press] : presses) {
        SCOPED_TRACE(how.toStdString());
        press();
        ASSERT_TRUE(popoverShown());
        EXPECT_TRUE(engine->isTicking());
        TimerPopover* shown = popover();
        EXPECT_EQ(shown->windowHandle()->transientParent(), window.windowHandle());
        QAccessibleInterface* inTree = applicationChildFor(shown);
        ASSERT_NE(inTree, nullptr) << "the popover is among the application's windows";
        EXPECT_EQ(inTree->text(QAccessible::Name), "Focus timer");
        EXPECT_TRUE(waitFor([&] { return shown->pauseButton()->hasFocus(); }));

        // Escape closes it and gives the focus back to the countdown.
        ASSERT_TRUE(pressKeys({"Escape"}));
        ASSERT_TRUE(waitFor([&] { return !shown->isVisible(); }));
        EXPECT_EQ(applicationChildFor(shown), nullptr);
        EXPECT_TRUE(waitFor([&] { return button->hasFocus(); }));
        testsupport::spin(400);
    }

    countdown->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(popoverShown());
    TimerPopover* shown = popover();
    ASSERT_TRUE(waitFor([&] { return shown->pauseButton()->hasFocus(); }));
    QStringList visited;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(pressKeys({"Tab"}));
        testsupport::spin(100);
        visited << focusedName();
        EXPECT_EQ(QApplication::focusWidget()->window(), shown);
    }
    EXPECT_EQ(visited, QStringList({"Clear", "Refresh", "Pause"}));

    // Space on Pause pauses, and the focus goes over to Resume; Space there resumes.
    ASSERT_TRUE(pressKeys({"space"}));
    ASSERT_TRUE(waitFor([&] { return !engine->isTicking(); }));
    EXPECT_EQ(focusedName(), "Resume");
    ASSERT_TRUE(pressKeys({"space"}));
    ASSERT_TRUE(waitFor([&] { return engine->isTicking(); }));
    EXPECT_EQ(focusedName(), "Pause");
    // Clear stops the interval and offers Resume.
    ASSERT_TRUE(pressKeys({"Tab", "space"}));
    ASSERT_TRUE(waitFor([&] { return !engine->isTicking(); }));
    EXPECT_EQ(engine->timeRemaining(), 25 * 60);
    EXPECT_TRUE(shown->resumeButton()->isVisible());
    for (QPushButton* control : {shown->refreshButton(), shown->resumeButton(), shown->clearButton()})
        EXPECT_FALSE(control->accessibleName().isEmpty()) << control->objectName().toStdString();
}

TEST_F(TimerDesktopTest, InAnX11TrayThePopoverOpensBesideTheIcon)
{
    if (QStandardPaths::findExecutable("trayer").isEmpty())
        GTEST_SKIP() << "trayer is not installed (scripts/install-deps installs it)";
    trayer.start("trayer", {"--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24",
                            "--SetDockType", "true", "--expand", "true"});
    ASSERT_TRUE(trayer.waitForStarted(5000));
    ASSERT_TRUE(waitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 10000));
    makeEngine();
    ASSERT_TRUE(carriedBy(StatusItemCarrierKind::Tray));
    ASSERT_TRUE(waitFor([&] { return item().buttonGeometry().has_value(); }, 10000));
    // The tray reports a place before it has finished embedding the icon.
    testsupport::spin(1000);
    const QRect icon = *item().buttonGeometry();

    ASSERT_TRUE(clickAt(icon.center()));
    ASSERT_TRUE(popoverShown());
    const QRect at = popover()->geometry();
    EXPECT_EQ(at.top(), icon.bottom() + 1);
    EXPECT_TRUE(at.intersects(QRect(icon.left(), 0, icon.width(), 2000)));
    EXPECT_TRUE(QGuiApplication::primaryScreen()->geometry().contains(at));
    EXPECT_TRUE(engine->isTicking());
    // The tray shows the icon alone; the countdown is its tool tip.
    clock.advance(1);
    EXPECT_EQ(item().toolTip(), "24:59");
}

TEST_F(TimerDesktopTest, AStatusNotifierHostsClickOpensThePopoverBesideItsPoint)
{
    if (qEnvironmentVariableIsEmpty("QUILLMERE_PRIVATE_BUS"))
        GTEST_SKIP() << "needs a private session bus";
    TestStatusNotifierWatcher watcher;
    ASSERT_TRUE(watcher.start());
    makeEngine();
    ASSERT_TRUE(carriedBy(StatusItemCarrierKind::StatusNotifier));

    ASSERT_TRUE(watcher.call("Activate", {1500, 10}));
    ASSERT_TRUE(popoverShown());
    const QRect at = popover()->geometry();
    EXPECT_EQ(at.top(), 11);
    EXPECT_LE(std::abs(at.center().x() - 1500), 1);
    clock.advance(2);
    EXPECT_EQ(watcher.property("XAyatanaLabel"), std::optional<QVariant>("24:58"));
}

} // namespace
