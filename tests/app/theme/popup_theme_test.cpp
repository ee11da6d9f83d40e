// The main window follows a switch of the desktop between light and dark that
// comes while a popup is open over it: the page on show stays as it is while
// the popup is open and is made anew in the new colours once the popup has
// closed. The switch comes from a stand-in of the desktop portal on a session
// bus of the test's own, which this process takes as its session bus (a
// program of its own, so that nothing read the desktop's setting before).
#include "app/DefaultsSetup.h"
#include "app/MainStoryboard.h"
#include "app/MainWindow.h"
#include "app/ContentManagerViewController.h"
#include "app/SidebarViewController.h"
#include "platform/DesktopAppearance.h"
#include "platform/Storyboard.h"
#include "platform/UserDefaults.h"
#include "services/Theme.h"
#include "support/ManualClock.h"
#include "support/PortalStandIn.h"
#include "support/WaitFor.h"
#include "ui/timer/TimerPopover.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using Scheme = platform::DesktopAppearance::ColorScheme;

testsupport::PortalBus& portalBus()
{
    return testsupport::processPortalBus();
}

class PopupThemeTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_EQ(DefaultsSetup::registerFonts(), std::nullopt); }

    void SetUp() override
    {
        if (!portalBus().isUp())
            GTEST_SKIP() << "dbus-daemon is not installed";
        platform::UserDefaults::standard().remove("AppleInterfaceStyle");
        portalBus().setServing(true);
        switchDesktop(2);
        MainStoryboard::registerControllers(storyboard);
        window = std::make_unique<MainWindow>(&storyboard);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        SidebarViewController* sidebar = window->viewController()->sidebarViewController();
        // The support form: its fields take the theme's colours when they are made.
        ASSERT_TRUE(window->viewController()->showMainView(sidebar->sidebarButtonViewWithID("FeedbackButtonView")));
    }

    static bool switchDesktop(uint scheme)
    {
        portalBus().change(scheme);
        return testsupport::waitFor([&] {
            return platform::DesktopAppearance::shared().colorScheme() == platform::DesktopAppearance::schemeFromValue(scheme);
        });
    }

    QWidget* page() const { return window->viewController()->contentManagerViewController()->currentViewController(); }
    // The text colour of the page's first field.
    QString fieldText() const
    {
        auto* field = page()->findChild<QLineEdit*>();
        return field ? field->palette().color(QPalette::Text).name() : QString();
    }

    QMenu* windowMenu() const
    {
        for (QAction* item : window->menuBar()->actions())
            if (item->menu() && item->text().remove('&') == QLatin1String("Window"))
                return item->menu();
        return nullptr;
    }

    platform::Storyboard storyboard{"Main"};
    std::unique_ptr<MainWindow> window;
};

TEST_F(PopupThemeTest, ThePageFollowsASwitchOnceThePopupOverItHasClosed)
{
    ManualClock clock;
    TimerPopover popover(TimerPopoverActions{[] {}, [] {}, [] {}, [] {}}, clock, window.get());
    QMenu context;
    context.addAction(QStringLiteral("Nothing"));

    struct Case
    {
        const char* what;
        // Opens the popups, the last on top; each is closed with Escape, as a person would.
        std::function<QList<QWidget*>()> open;
    };
    const Case cases[] = {
        {"the timer popover",
         [&] {
             popover.show(QRect(window->mapToGlobal(QPoint(window->width() - 60, 0)), QSize(40, 20)));
             return QList<QWidget*>{&popover};
         }},
        {"a menu of the menu bar",
         [&] {
             QMenu* menu = windowMenu();
             menu->popup(window->mapToGlobal(QPoint(200, 30)));
             return QList<QWidget*>{menu};
         }},
        {"a menu over a menu",
         [&] {
             QMenu* menu = windowMenu();
             menu->popup(window->mapToGlobal(QPoint(200, 30)));
             context.popup(window->mapToGlobal(QPoint(300, 60)));
             return QList<QWidget*>{menu, &context};
         }},
    };
    bool dark = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString before = fieldText();
        QList<QWidget*> popups = c.open();
        ASSERT_TRUE(testsupport::waitFor([&] { return QApplication::activePopupWidget() == popups.last(); }));
        QPointer<QWidget> shown = page();

        dark = !dark;
        ASSERT_TRUE(switchDesktop(dark ? 1 : 2));
        ASSERT_EQ(Theme::isDarkMode(), dark);
        testsupport::spin(100);
        EXPECT_EQ(page(), shown.data()) << "the page stays while a popup is open over it";
        EXPECT_EQ(fieldText(), before);

        while (!popups.isEmpty()) {
            QTest::keyClick(popups.takeLast(), Qt::Key_Escape);
            if (!popups.isEmpty()) {
                testsupport::spin(100);
                EXPECT_EQ(page(), shown.data()) << "a popup is still open";
            }
        }
        EXPECT_TRUE(testsupport::waitFor([&] { return shown.isNull(); })) << "the page was not made anew";
        EXPECT_NE(fieldText(), before) << "the new page is in the new colours";
    }
}

} // namespace
