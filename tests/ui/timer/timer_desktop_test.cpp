// The status item and its popover on a real X display (ctest runs these under
// xvfb-run and a private session bus; elsewhere they are skipped): in the main
// window's menu bar without a tray, in an X11 tray (trayer), and as a
// StatusNotifierItem whose host asks for a click at a point.
#include "ui/timer/TimerPopover.h"

#include "platform/StatusItemMenuBar.h"
#include "services/TimerEngineFixture.h"
#include "support/TestStatusNotifierWatcher.h"
#include "support/WaitFor.h"

#include <QApplication>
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
