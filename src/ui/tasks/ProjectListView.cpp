#include "ui/tasks/ProjectListView.h"

#include "ui/tasks/ProjectCollectionViewItem.h"

#include <QMouseEvent>
#include <QScrollBar>

ProjectListView::ProjectListView(QWidget* parent) : RecyclingScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    verticalScrollBar()->setSingleStep(itemHeight + lineSpacing);
    setAccessibleName(tr("Projects"));
}

void ProjectListView::reloadData()
{
    m_count = numberOfItems ? qMax(0, numberOfItems()) : 0;
    if (m_selected && *m_selected >= m_count)
        m_selected.reset();
    updateScrollRange();
    layoutItems(true);
}

QRect ProjectListView::itemRect(int index) const
{
    const int width = qMax(0, viewport()->width() - sectionInsets.left() - sectionInsets.right());
    return QRect(sectionInsets.left(), sectionInsets.top() + index * (itemHeight + lineSpacing), width, itemHeight);
}

void ProjectListView::selectItem(int index)
{
    if (index < 0 || index >= m_count)
        return;
    m_selected = index;
    const QRect r = itemRect(index);
    QScrollBar* bar = verticalScrollBar();
    if (r.top() < bar->value())
        bar->setValue(r.top() - sectionInsets.top());
    else if (r.bottom() > bar->value() + viewport()->height())
        bar->setValue(r.bottom() + sectionInsets.bottom() - viewport()->height());
    layoutItems(false);
}

void ProjectListView::deselectAll()
{
    m_selected.reset();
    layoutItems(false);
}

ProjectCollectionViewItem* ProjectListView::itemForIndex(int index) const
{
    for (ProjectCollectionViewItem* item : m_items)
        if (item->isVisible() && item->property("itemIndex").toInt() == index)
            return item;
    return nullptr;
}

void ProjectListView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const std::optional<int> index = indexAt(event->position().toPoint());
    // Empty space and the selected row keep the selection.
    if (!index || index == m_selected)
        return;
    m_selected = index;
    layoutItems(false);
    emit itemSelected(*index);
}

std::optional<int> ProjectListView::indexAt(const QPoint& viewportPoint) const
{
    const QPoint content = viewportPoint + QPoint(0, verticalScrollBar()->value());
    const int stride = itemHeight + lineSpacing;
    const int y = content.y() - sectionInsets.top();
    if (y < 0)
        return std::nullopt;
    const int index = y / stride;
    if (index >= m_count || !itemRect(index).contains(content))
        return std::nullopt;
    return index;
}

void ProjectListView::updateScrollRange()
{
    const int contentHeight =
        m_count == 0 ? 0 : sectionInsets.top() + m_count * itemHeight + (m_count - 1) * lineSpacing + sectionInsets.bottom();
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    bar->setRange(0, qMax(0, contentHeight - viewport()->height()));
}

void ProjectListView::layoutItems(bool reconfigure)
{
    const int offset = verticalScrollBar()->value();
    const int stride = itemHeight + lineSpacing;
    const int first = qMax(0, (offset - sectionInsets.top()) / stride);
    const int last = qMin(m_count - 1, (offset + viewport()->height() - sectionInsets.top()) / stride);
    const int needed = m_count == 0 ? 0 : qMax(0, last - first + 1);

    while (int(m_items.size()) < needed) {
        auto* item = new ProjectCollectionViewItem(viewport());
        item->setProperty("itemIndex", -1);
        m_items.push_back(item);
    }
    for (size_t slot = 0; slot < m_items.size(); ++slot) {
        ProjectCollectionViewItem* item = m_items[slot];
        if (int(slot) >= needed) {
            item->hide();
            item->setProperty("itemIndex", -1);
            continue;
        }
        const int index = first + int(slot);
        if (reconfigure || item->property("itemIndex").toInt() != index) {
            item->setProperty("itemIndex", index);
            if (configureItem)
                configureItem(*item, index);
        }
        item->setGeometry(itemRect(index).translated(0, -offset));
        item->setSelected(m_selected == index);
        item->show();
    }
}
