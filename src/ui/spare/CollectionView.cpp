/*
 * Builds child widgets on request and flows them into lines. reloadData takes each widget from the
 * data source, which can call back into makeItem, and layoutItems then places them. Resizing only
 * repeats the placing.
 */
#include "ui/spare/CollectionView.h"

CollectionView::CollectionView(QWidget* parent) : QWidget(parent) {}

void CollectionView::registerItem(const QString& identifier, ItemFactory factory)
{
    m_factories[identifier] = std::move(factory);
}

QWidget* CollectionView::makeItem(const QString& identifier) const
{
    const auto it = m_factories.find(identifier);
    return it == m_factories.end() || !it->second ? nullptr : it->second();
}

void CollectionView::reloadData()
{
    // Deletes at once, so reloadData must not be called from inside an item's own event handler.
    qDeleteAll(m_items);
    m_items.clear();
    const int count = m_dataSource ? m_dataSource->numberOfItems(this) : 0;
    for (int i = 0; i < count; ++i) {
        QWidget* item = m_dataSource->item(this, i);
        if (!item)
            continue;
        item->setParent(this);
        item->show();
        m_items.append(item);
    }
    layoutItems();
}

void CollectionView::layoutItems()
{
    const int lineSpacing = m_delegate ? m_delegate->minimumLineSpacing(this) : 10;
    int x = 0;
    int y = 0;
    int lineHeight = 0;
    for (int i = 0; i < m_items.size(); ++i) {
        const QSize size = m_delegate ? m_delegate->sizeForItem(this, i) : QSize(50, 50);
        // At 120 wide with three 50 x 50 items and no delegate, the third would end at 150, so it
        // goes to x 0, y 60. An item wider than the view stays where it is when it is first in its
        // line.
        if (x > 0 && x + size.width() > width()) {
            x = 0;
            y += lineHeight + lineSpacing;
            lineHeight = 0;
        }
        m_items[i]->setGeometry(x, y, size.width(), size.height());
        x += size.width();
        lineHeight = std::max(lineHeight, size.height());
    }
    m_contentHeight = y + lineHeight;
    updateGeometry();
}

QSize CollectionView::sizeHint() const
{
    return {width(), m_contentHeight};
}

void CollectionView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutItems();
}
