#pragma once

#include "ui/kit/MainViewViewController.h"
#include "ui/spare/CollectionView.h"

class QLabel;
class QScrollArea;

// An item's view: a label reading "Label" at its origin; draws nothing of its own.
class MyItemView : public QWidget
{
    Q_OBJECT
public:
    explicit MyItemView(QWidget* parent = nullptr);

    QLabel* label = nullptr;
};

// A collection item whose view is a MyItemView.
class MyItem : public QWidget
{
    Q_OBJECT
public:
    explicit MyItem(QWidget* parent = nullptr);

    MyItemView* itemView = nullptr;
};

// A 100 x 100 page holding a scrolling collection of three MyItems.
class SimpleSlidingTabController : public MainViewViewController, public CollectionViewDataSource
{
    Q_OBJECT
public:
    explicit SimpleSlidingTabController(QWidget* parent = nullptr);

    QScrollArea* scrollView = nullptr;
    CollectionView* collectionView = nullptr;

    int numberOfItems(CollectionView* view) override;
    QWidget* item(CollectionView* view, int index) override;
};
