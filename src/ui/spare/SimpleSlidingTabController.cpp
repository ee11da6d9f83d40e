/*
 * Fills a small scroll area with three identical labelled items, all within the constructor. The
 * controller is the data source and sets no delegate, so the collection's fallback of 50 x 50
 * items applies.
 */
#include "ui/spare/SimpleSlidingTabController.h"

#include <QLabel>
#include <QScrollArea>

MyItemView::MyItemView(QWidget* parent) : QWidget(parent), label(new QLabel("Label", this))
{
    label->setGeometry(0, 0, 60, 30);
}

MyItem::MyItem(QWidget* parent) : QWidget(parent), itemView(new MyItemView(this))
{
    itemView->setGeometry(rect());
}

SimpleSlidingTabController::SimpleSlidingTabController(QWidget* parent) : MainViewViewController(parent)
{
    resize(100, 100);
    scrollView = new QScrollArea(this);
    scrollView->setGeometry(rect());
    scrollView->setFrameShape(QFrame::NoFrame);
    collectionView = new CollectionView;
    collectionView->setDataSource(this);
    collectionView->resize(scrollView->viewport()->size());
    scrollView->setWidget(collectionView);
    scrollView->setWidgetResizable(true);
    // Has to precede reloadData, which would otherwise get null from makeItem and skip all three
    // items.
    collectionView->registerItem("MyItem", [] { return new MyItem; });
    // Runs during construction, so overrides of numberOfItems or item in a subclass are not yet
    // reached.
    collectionView->reloadData();
}

int SimpleSlidingTabController::numberOfItems(CollectionView*)
{
    return 3;
}

QWidget* SimpleSlidingTabController::item(CollectionView* view, int)
{
    return view->makeItem("MyItem");
}
