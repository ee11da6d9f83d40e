/*
 * Acts as data source and flow delegate of two collection views at once and tells them apart by
 * pointer: the header is counted by titles, the other view by items. Widgets are made only when a
 * view's reloadData runs, which calls numberOfItems and then item for each index; sizes are asked
 * for during layout.
 */
#include "ui/spare/NSSimpleSlidingTabController.h"

#include "platform/Anchors.h"
#include "platform/Fonts.h"

#include <QLabel>

using platform::Anchor;

QString rawValue(SlidingTabStyle style)
{
    return style == SlidingTabStyle::flexible ? QStringLiteral("flexible") : QStringLiteral("fixed");
}

NSSimpleSlidingTabController::HeaderCell::HeaderCell(QWidget* parent)
    : QWidget(parent), label(new QLabel(this)), indicator(new QWidget(this))
{
    label->setFont(platform::Fonts::system(18, true));
    label->setAlignment(Qt::AlignCenter);
    platform::Anchors::make(label, {Anchor::centerX(), Anchor::centerY()});
    platform::Anchors::make(indicator, {Anchor::bottom(), Anchor::left(), Anchor::right(), Anchor::height(2)});
}

NSSimpleSlidingTabController::NSSimpleSlidingTabController(QWidget* parent)
    : QWidget(parent), collectionHeader(new CollectionView(this)), collectionPage(new CollectionView(this))
{
    // Both identifiers are registered, so that making an item never comes up empty.
    collectionHeader->registerItem(collectionHeaderIdentifier, [] { return new HeaderCell; });
    // The views copy the identifiers as keys, so changing either member afterwards makes makeItem
    // return null for it.
    collectionPage->registerItem(collectionPageIdentifier, [] { return new QWidget; });
    for (CollectionView* view : {collectionHeader, collectionPage}) {
        view->setDataSource(this);
        view->setDelegate(this);
    }
}

int NSSimpleSlidingTabController::numberOfItems(CollectionView* view)
{
    return int(view == collectionHeader ? titles.size() : items.size());
}

QWidget* NSSimpleSlidingTabController::item(CollectionView* view, int index)
{
    QWidget* made = view->makeItem(view == collectionHeader ? collectionHeaderIdentifier : collectionPageIdentifier);
    // The header may have more titles than there are pages.
    if (made && index >= 0 && index < items.size() && items[index]) {
        QWidget* page = items[index];
        page->setParent(made);
        // setParent hides a widget, so the page has to be shown again.
        page->show();
    }
    return made;
}

QSize NSSimpleSlidingTabController::sizeForItem(CollectionView* view, int)
{
    if (view != collectionHeader)
        return size();
    if (tabStyle == SlidingTabStyle::flexible)
        return {int(width() * 0.2), 57};
    // Whole-number division rounds down, so the tabs together never exceed the width: 500 / 3 =
    // 166, in all 498. Without titles the width is 0, which avoids a division by zero.
    return {titles.isEmpty() ? 0 : int(width() / titles.size()), 57};
}

int NSSimpleSlidingTabController::minimumLineSpacing(CollectionView* view)
{
    return view == collectionHeader ? 10 : 0;
}
