/*
 * Checks the two containers that hold the same pair of settings panes: a page with a segmented
 * control and a form with tabs. Both are built in each theme and checked for order, geometry and
 * the pane shown first. The segmented page is also switched back and forth, by click and by the
 * other ways a user can act on a segment. A last test registers a wrong class for one pane and
 * then puts the real registrations back. The default settings are created before the themed tests
 * build their panes.
 */
#include "SettingsTestSupport.h"
#include "app/MainStoryboard.h"
#include "platform/Storyboard.h"
#include "support/AccessibilityChecks.h"
#include "support/RealmManagerFixture.h"
#include "support/WidgetChecks.h"
#include "ui/settings/CustomTabView.h"
#include "ui/settings/FeedbackViewController.h"
#include "ui/settings/GeneralSettingsViewController.h"
#include "ui/settings/IntervalSettingsViewController.h"
#include "ui/kit/SegmentedControl.h"
#include "ui/settings/SettingViewController.h"

#include <QLineEdit>
#include <QAbstractButton>
#include <QTabBar>

namespace {

// The parameter is true for dark. The defaults are stored in SetUp, so the panes have settings to
// load.
class SettingsContainersTest : public RealmManagerFixture, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        RealmManagerFixture::SetUp();
        manager().createDefaultSettingsIfNeeded();
    }
};

TEST_P(SettingsContainersTest, TheSegmentedPageOpensOnTheIntervalsAndKeepsItsTwoPanes)
{
    settingstest::ThemeMode mode(GetParam());
    // made keeps the controller alive for the whole test; page is just a typed view of it and must
    // not be deleted.
    auto made = MainStoryboard::main().instantiateController("SettingsStoryboardID");
    auto* page = qobject_cast<SettingViewController*>(made.get());
    ASSERT_NE(page, nullptr);
    page->resize(800, 600);
    page->show();
    testsupport::render(page, GetParam() ? "settings_page_dark" : "settings_page_light");

    SegmentedControl* control = page->segmentedControl;
    ASSERT_EQ(control->segmentCount(), 2);
    EXPECT_EQ(control->segment(0)->text(), "General Settings");
    EXPECT_EQ(control->segment(1)->text(), "Interval Settings");
    EXPECT_EQ(control->selectedSegment(), 1);
    // The page is 800 wide, so 20 on each side leaves 760.
    EXPECT_EQ(control->geometry(), QRect(20, 20, 760, 30));
    EXPECT_EQ(control->segment(0)->width(), control->segment(1)->width()) << "equal segments";

    // The panes are stored in segment order: index 0 is the general pane and index 1 the interval
    // pane. The size is asserted because both are indexed next.
    ASSERT_EQ(page->customChildViewControllers.size(), 2);
    auto* general = qobject_cast<GeneralSettingsViewController*>(page->customChildViewControllers[0]);
    auto* interval = qobject_cast<IntervalSettingsViewController*>(page->customChildViewControllers[1]);
    ASSERT_TRUE(general && interval);
    EXPECT_TRUE(interval->isVisible());
    EXPECT_FALSE(general->isVisible());
    // The control starts at 20 and is 30 high; with 20 more below it the pane starts at 70, which
    // leaves 530 of the 600.
    EXPECT_EQ(interval->geometry(), QRect(0, 70, 800, 530)) << "20 below the control, to the page's edges";
    EXPECT_TRUE(testsupport::visibleTexts(page).contains("Work Interval"));
    EXPECT_TRUE(testsupport::clippedTexts(page).isEmpty()) << testsupport::clippedTexts(page).join(", ").toStdString();

    // This text is never saved. It marks this pane instance, since a rebuilt pane would load its
    // text from the store again.
    interval->workIntervalTextField->setText("40");
    control->segment(0)->click();
    EXPECT_EQ(control->selectedSegment(), 0);
    EXPECT_TRUE(general->isVisible());
    EXPECT_FALSE(interval->isVisible());
    EXPECT_EQ(general->geometry(), QRect(0, 70, 800, 530));
    testsupport::render(page, GetParam() ? "settings_page_general_dark" : "settings_page_general_light");

    // Going back must hide and show the existing panes. Building a new one here would lose the
    // edits a user had not saved yet.
    control->segment(1)->click();
    EXPECT_EQ(page->customChildViewControllers[1], interval) << "the same pane comes back";
    EXPECT_TRUE(interval->isVisible());
    EXPECT_EQ(interval->workIntervalTextField->text(), "40") << "with what its fields still hold";
}

TEST_P(SettingsContainersTest, EveryWayOfChoosingAPaneShowsIt)
{
    settingstest::ThemeMode mode(GetParam());
    // A new page for each way starts on segment 1 again, so choosing segment 0 first is a real
    // change and not a repeat of the current choice.
    for (const testsupport::Way way : testsupport::allWays) {
        SCOPED_TRACE(testsupport::wayName(way));
        auto made = MainStoryboard::main().instantiateController("SettingsStoryboardID");
        auto* page = qobject_cast<SettingViewController*>(made.get());
        ASSERT_NE(page, nullptr);
        page->resize(800, 600);
        page->show();
        SegmentedControl* control = page->segmentedControl;
        ASSERT_TRUE(testsupport::actOn(control->segment(0), way));
        EXPECT_EQ(control->selectedSegment(), 0);
        EXPECT_TRUE(page->customChildViewControllers[0]->isVisible());
        EXPECT_FALSE(page->customChildViewControllers[1]->isVisible());
        // The way back is tested as well, from the general pane to the interval pane.
        ASSERT_TRUE(testsupport::actOn(control->segment(1), way));
        EXPECT_TRUE(page->customChildViewControllers[1]->isVisible());
        EXPECT_FALSE(page->customChildViewControllers[0]->isVisible());
    }
}

TEST_P(SettingsContainersTest, TheTabbedFormShowsIntervalsFirstInsetTwenty)
{
    settingstest::ThemeMode mode(GetParam());
    FeedbackViewController page;
    page.resize(800, 600);
    page.show();
    const QImage image = testsupport::render(&page, GetParam() ? "settings_tabs_dark" : "settings_tabs_light");
    CustomTabView* tabs = page.tabView;
    ASSERT_EQ(tabs->count(), 2);
    // The tab order is the reverse of the segmented page: intervals are at index 0 here and at 1
    // there. Both still open on the intervals.
    EXPECT_EQ(tabs->tabText(0), "Interval Settings");
    EXPECT_EQ(tabs->tabText(1), "General Settings");
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_EQ(tabs->widget(0), page.intervalSettingsTab);
    EXPECT_TRUE(qobject_cast<IntervalSettingsViewController*>(page.intervalSettingsTab));
    EXPECT_TRUE(qobject_cast<GeneralSettingsViewController*>(page.generalSettingsTab));
    // Inset by 20 on all four sides: 800 less 40 is 760, and 600 less 40 is 560.
    EXPECT_EQ(tabs->geometry(), QRect(20, 20, 760, 560));
    EXPECT_TRUE(testsupport::visibleTexts(&page).contains("Target Intervals"));

    // The tab view's styling does not reach the panes: a field keeps its own (dark or light) base.
    QLineEdit* field = static_cast<IntervalSettingsViewController*>(page.intervalSettingsTab)->workIntervalTextField;
    // The image was rendered from the page, so the point is mapped from field to page coordinates.
    // It lies 10 in from the right end at half height, to hit the field's base and not its text or
    // border.
    const QPoint inside = field->mapTo(&page, QPoint(field->width() - 10, field->height() / 2));
    EXPECT_EQ(image.pixelColor(inside), GetParam() ? QColor("#262B2D") : QColor(Qt::white));
}

INSTANTIATE_TEST_SUITE_P(Themes, SettingsContainersTest, ::testing::Bool());

TEST(SettingsStoryboardTest, APaneOfAnotherClassLeavesTheTabbedFormEmpty)
{
    platform::Storyboard& storyboard = MainStoryboard::main();
    // Replaces the registration with a plain QWidget, which cannot be cast to the expected pane
    // class. It must happen before the form is built, since the form gets its panes while it is
    // being constructed.
    storyboard.registerController("GeneralSettingsViewControllerID", [] { return std::make_unique<QWidget>(); });
    FeedbackViewController page;
    // One wrong pane is enough to leave out both tabs, although the interval registration was not
    // touched.
    EXPECT_EQ(page.tabView->count(), 0);
    EXPECT_EQ(page.generalSettingsTab, nullptr);
    MainStoryboard::registerControllers(storyboard); // restores the real panes
    // Confirms that the registration is back. The storyboard is shared, so a leftover override
    // would reach later tests in the same process.
    EXPECT_TRUE(qobject_cast<GeneralSettingsViewController*>(
        storyboard.instantiateController("GeneralSettingsViewControllerID").get()));
}

} // namespace
