// The main window as a person sees it with each sidebar page chosen, in light
// and dark mode: the sidebar's colours, the separator at its right edge and the
// content area filled by the page.
#include "app/ContentManagerViewController.h"
#include "app/DefaultsSetup.h"
#include "app/MainStoryboard.h"
#include "app/MainWindow.h"
#include "app/SidebarViewController.h"
#include "platform/Storyboard.h"
#include "platform/UserDefaults.h"
#include "services/Theme.h"
#include "support/AccessibilityChecks.h"
#include "support/QtPrinters.h"
#include "support/WidgetChecks.h"

#include <QMouseEvent>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

struct Mode
{
    const char* name;
    bool dark;
    const char* sidebarBackground;
};

class MainWindowPagesTest : public ::testing::TestWithParam<Mode>
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(DefaultsSetup::registerFonts(), std::nullopt);
        if (GetParam().dark)
            platform::UserDefaults::standard().set("AppleInterfaceStyle", "Dark");
        else
            platform::UserDefaults::standard().remove("AppleInterfaceStyle");
        MainStoryboard::registerControllers(storyboard);
        window = std::make_unique<MainWindow>(&storyboard);
        window->show();
        testsupport::processEventsFor(20);
    }
    void TearDown() override { platform::UserDefaults::standard().remove("AppleInterfaceStyle"); }

    // The widgets Tab stops on, in its order, that assistive technology cannot name.
    QStringList unnamedTabStops() const
    {
        QStringList unnamed;
        QWidget* w = window.get();
        do {
            w = w->nextInFocusChain();
            const bool stop = w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)
                && w->window() == window.get();
            QAccessibleInterface* node = QAccessible::queryAccessibleInterface(w);
            if (stop && (!node || node->text(QAccessible::Name).trimmed().isEmpty()))
                unnamed << QString::fromLatin1(w->metaObject()->className()) + " " + w->objectName() + " in "
                        + QString::fromLatin1(w->parentWidget()->metaObject()->className()) + " "
                        + w->parentWidget()->objectName();
        } while (w != window.get());
        return unnamed;
    }

    platform::Storyboard storyboard{"Main"};
    std::unique_ptr<MainWindow> window;
};

TEST_P(MainWindowPagesTest, EveryPageShowsBesideTheSidebarWithItsSeparator)
{
    SidebarViewController* sidebar = window->viewController()->sidebarViewController();
    ContentManagerViewController* content = window->viewController()->contentManagerViewController();
    for (const auto& row : SidebarViewController::sidebarButtonViewIDs()) {
        SCOPED_TRACE(row.buttonViewID.toStdString());
        SidebarButtonView* entry = sidebar->sidebarButtonViewWithID(row.buttonViewID);
        ASSERT_NE(entry, nullptr);
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), entry->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(entry, &press);
        testsupport::processEventsFor(10);
        ASSERT_EQ(content->currentViewController()->objectName(), row.mainViewStoryboardID);

        const QImage picture =
            testsupport::render(window.get(), QString("mainwindow-%1-%2").arg(row.mainViewStoryboardID, GetParam().name));
        const QPoint sidebarTopLeft = sidebar->mapTo(window.get(), QPoint(0, 0));
        const int y = sidebarTopLeft.y() + sidebar->height() / 2;
        EXPECT_EQ(picture.pixelColor(sidebarTopLeft.x() + 20, y).name().toStdString(), GetParam().sidebarBackground);
        // The separator is drawn (at least one pixel), in the border colour.
        EXPECT_EQ(picture.pixelColor(sidebarTopLeft.x() + sidebar->width() - 1, y).name().toStdString(),
                  Theme::borderLineColor().name().toStdString());
        // The page fills the content area.
        EXPECT_EQ(content->currentViewController()->geometry(), content->rect());
        EXPECT_TRUE(testsupport::visibleTexts(sidebar).contains(entry->titleTextField()->text()));
        EXPECT_EQ(testsupport::clippedTexts(window.get()), QStringList());
        // What a screen reader meets is what a sighted user meets.
        EXPECT_EQ(testsupport::accessibilityFaults(window.get()), QStringList());
        // Tab stops only on named controls.
        EXPECT_EQ(unnamedTabStops(), QStringList());
    }
}

// The Tasks page with a task, its add pane open: every tab stop is named.
TEST_P(MainWindowPagesTest, EveryTabStopOfTheTasksPageIsNamed)
{
    ContentManagerViewController* content = window->viewController()->contentManagerViewController();
    const QList<QPushButton*> buttons = content->findChildren<QPushButton*>("addNewTaskButton");
    ASSERT_EQ(buttons.size(), 1);
    buttons.first()->show();
    buttons.first()->click();
    testsupport::processEventsFor(20);
    EXPECT_EQ(unnamedTabStops(), QStringList());
}

INSTANTIATE_TEST_SUITE_P(Modes, MainWindowPagesTest,
                         ::testing::Values(Mode{"light", false, "#ffffff"}, Mode{"dark", true, "#303440"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
