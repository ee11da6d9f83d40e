/*
 * Checks three small view classes on their own, without the rest of the application: an
 * icon-and-text button view, a scrolling collection of labelled items, and a tab controller whose
 * header and page collections are both filled from its titles and items. The tests set public
 * fields directly, call reloadData where the content has changed, and then read back geometry,
 * fonts and item types. Each test builds its own widgets and shares no state with the others.
 */
#include "support/WidgetChecks.h"

#include <gtest/gtest.h>
#include "ui/spare/NSSimpleSlidingTabController.h"
#include "ui/spare/SignInButtonView.h"
#include "ui/spare/SimpleSlidingTabController.h"

#include <QLabel>
#include <QScrollArea>
#include <gtest/gtest.h>

namespace {

TEST(SpareViewsTest, TheSignInButtonViewShowsItsIconAndText)
{
    QWidget window;
    window.resize(200, 60);
    auto* view = new SignInButtonView(&window);
    view->setGeometry(0, 10, 160, 40);
    window.show();
    const QImage image = testsupport::render(view, "sign_in_button_view");
    // The icon is centred in the height of the view: (40 - 20) / 2 = 10.
    EXPECT_EQ(view->imageView->geometry(), QRect(10, 10, 20, 20));
    ASSERT_FALSE(view->imageView->pixmap().isNull()) << "the icon is drawn";
    EXPECT_EQ(view->textField->text(), "Sign in");
    EXPECT_EQ(view->textField->x(), 38);
    // QRect::right() is the last column inside the rectangle, so adding 1 gives the outer edge,
    // which meets the view's width of 160.
    EXPECT_EQ(view->textField->geometry().right() + 1, 160);
    EXPECT_NEAR(view->textField->geometry().center().y(), 20, 1);
    EXPECT_EQ(view->textField->font().pixelSize(), 14);
    EXPECT_TRUE(testsupport::clippedTexts(view).isEmpty());
    // The icon shows: some pixel inside it is not the background.
    bool drawn = false;
    // Walks along the middle row of the icon, which spans y = 10 to 30, and stops at the first
    // pixel that differs from the one at (2, 2), which lies outside the icon.
    for (int x = 10; x < 30 && !drawn; ++x)
        drawn = image.pixelColor(x, 20) != image.pixelColor(2, 2);
    EXPECT_TRUE(drawn);
}

TEST(SpareViewsTest, TheSimpleSlidingTabControllerHoldsThreeLabelledItems)
{
    SimpleSlidingTabController controller;
    controller.show();
    EXPECT_EQ(controller.size(), QSize(100, 100));
    ASSERT_NE(controller.scrollView, nullptr);
    EXPECT_EQ(controller.scrollView->widget(), controller.collectionView);
    ASSERT_EQ(controller.collectionView->items().size(), 3);
    auto* item = qobject_cast<MyItem*>(controller.collectionView->items()[0]);
    ASSERT_NE(item, nullptr);
    ASSERT_NE(item->itemView, nullptr);
    EXPECT_EQ(item->itemView->label->text(), "Label");
    EXPECT_EQ(item->itemView->label->geometry(), QRect(0, 0, 60, 30));
}

TEST(SpareViewsTest, TheSlidingTabHeaderSizesItsTitlesAndToleratesMoreTitlesThanPages)
{
    NSSimpleSlidingTabController controller;
    controller.resize(600, 400);
    EXPECT_EQ(controller.heightHeader, 57);
    EXPECT_EQ(controller.currentPosition, 0);
    EXPECT_EQ(rawValue(controller.tabStyle), "fixed");
    // The style hashes like its raw string, so the two agree as hash keys.
    EXPECT_EQ(qHash(SlidingTabStyle::fixed), qHash(QStringLiteral("fixed")));

    controller.titles = {"One", "Two", "Three"};
    auto* page = new QWidget;
    controller.items = {page};
    controller.collectionHeader->resize(600, 57);
    controller.collectionHeader->reloadData(); // three titles, one page: no item reads past the pages
    ASSERT_EQ(controller.collectionHeader->items().size(), 3);
    EXPECT_TRUE(dynamic_cast<NSSimpleSlidingTabController::HeaderCell*>(controller.collectionHeader->items()[0]));
    // In the fixed style the titles share the header's width evenly: 600 / 3 = 200.
    EXPECT_EQ(controller.sizeForItem(controller.collectionHeader, 0), QSize(200, 57));
    controller.tabStyle = SlidingTabStyle::flexible;
    EXPECT_EQ(controller.sizeForItem(controller.collectionHeader, 0), QSize(120, 57));
    // A page item fills the whole controller, whatever the tab style.
    EXPECT_EQ(controller.sizeForItem(controller.collectionPage, 0), QSize(600, 400));
    EXPECT_EQ(controller.minimumLineSpacing(controller.collectionHeader), 10);
    EXPECT_EQ(controller.minimumLineSpacing(controller.collectionPage), 0);

    controller.collectionPage->reloadData();
    ASSERT_EQ(controller.collectionPage->items().size(), 1);
    // The page was created without a parent. Loading puts it inside its collection item, and from
    // then on Qt deletes it together with that item.
    EXPECT_EQ(page->parentWidget(), controller.collectionPage->items()[0]);
}

TEST(SpareViewsTest, AHeaderCellCentresItsLabelOverATwoPointIndicator)
{
    NSSimpleSlidingTabController::HeaderCell cell;
    cell.resize(200, 57);
    cell.label->setText("Title");
    cell.show();
    testsupport::processEventsFor(10);
    EXPECT_TRUE(cell.label->font().bold());
    EXPECT_EQ(cell.label->font().pixelSize(), 18);
    EXPECT_NEAR(cell.label->geometry().center().x(), 100, 1);
    // The indicator spans the full width at the bottom edge: 57 - 2 = 55.
    EXPECT_EQ(cell.indicator->geometry(), QRect(0, 55, 200, 2));
}

} // namespace
