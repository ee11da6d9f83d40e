#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <map>

class CollectionView;

// What a collection view shows: how many items, and each item, made with the
// view's `makeItem`.
class CollectionViewDataSource
{
public:
    virtual ~CollectionViewDataSource() = default;
    virtual int numberOfItems(CollectionView* view) = 0;
    virtual QWidget* item(CollectionView* view, int index) = 0;
};

// The sizes of a flow layout: each item's size and the spacing between its lines.
class CollectionViewFlowDelegate
{
public:
    virtual ~CollectionViewFlowDelegate() = default;
    virtual QSize sizeForItem(CollectionView* view, int index) = 0;
    virtual int minimumLineSpacing(CollectionView* view) = 0;
};

// A small collection view with a flow layout: items left to right, a new line
// when the next one no longer fits. Items are made from factories registered
// by identifier.
class CollectionView : public QWidget
{
    Q_OBJECT
public:
    using ItemFactory = std::function<QWidget*()>;

    explicit CollectionView(QWidget* parent = nullptr);

    void setDataSource(CollectionViewDataSource* source) { m_dataSource = source; }
    void setDelegate(CollectionViewFlowDelegate* delegate) { m_delegate = delegate; }
    void registerItem(const QString& identifier, ItemFactory factory);
    // A new item of the identifier, or nothing when none is registered under it.
    QWidget* makeItem(const QString& identifier) const;
    // Asks the data source afresh and lays the items out.
    void reloadData();
    const QList<QWidget*>& items() const { return m_items; }

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutItems();

    CollectionViewDataSource* m_dataSource = nullptr;
    CollectionViewFlowDelegate* m_delegate = nullptr;
    std::map<QString, ItemFactory> m_factories;
    QList<QWidget*> m_items;
    int m_contentHeight = 0;
};
