/*
 * Shows the projects as a scrolling list with a pool of row widgets that covers just the visible
 * part. reloadData takes the count from a callback, then corrects the selection and the scroll
 * range before layoutItems places the rows and has a second callback fill them. Each row carries
 * its index in the itemIndex property, which turns a signal from a row back into a list position.
 * Selection from code is silent, while a click or key press goes through activateItem and emits
 * itemSelected.
 */
#include "ui/tasks/ProjectListView.h"

#include "ui/kit/TabOrder.h"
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
    setFocusPolicy(Qt::NoFocus);
}

void ProjectListView::reloadData()
{
    // The count comes first because the steps below depend on it. The selection is kept by
    // position, not by project: with 4 items left, index 3 survives and index 4 is dropped without
    // a signal.
    m_count = numberOfItems ? qMax(0, numberOfItems()) : 0;
    if (m_selected && *m_selected >= m_count)
        m_selected.reset();
    // Must precede the layout: a shorter range can pull the scroll value back, and layoutItems
    // reads that value.
    updateScrollRange();
    layoutItems(true);
}

// The result is in content coordinates; subtract the scroll value to get a place in the viewport.
QRect ProjectListView::itemRect(int index) const
{
    const int width = qMax(0, viewport()->width() - sectionInsets.left() - sectionInsets.right());
    return QRect(sectionInsets.left(), sectionInsets.top() + index * (itemHeight + lineSpacing), width, itemHeight);
}

// Does not emit itemSelected, so a caller that wants the choice reported must do it itself.
void ProjectListView::selectItem(int index)
{
    if (index < 0 || index >= m_count)
        return;
    m_selected = index;
    scrollIntoView(index);
    layoutItems(false);
}

// Moves only when the row sticks out, and then just far enough to show it with the inset on that
// side.
void ProjectListView::scrollIntoView(int index)
{
    const QRect r = itemRect(index);
    QScrollBar* bar = verticalScrollBar();
    if (r.top() < bar->value())
        bar->setValue(r.top() - sectionInsets.top());
    else if (r.bottom() > bar->value() + viewport()->height())
        bar->setValue(r.bottom() + sectionInsets.bottom() - viewport()->height());
}

void ProjectListView::focusItem(int index)
{
    // This check also stops Up on the first row and Down on the last, which ask for -1 and
    // m_count.
    if (index < 0 || index >= m_count)
        return;
    // Only rows in the visible part have a widget, so the target is scrolled in and laid out
    // before it is looked up. The selection stays as it was.
    scrollIntoView(index);
    layoutItems(false);
    if (ProjectCollectionViewItem* item = itemForIndex(index))
        item->setFocus(Qt::TabFocusReason);
}

void ProjectListView::deselectAll()
{
    m_selected.reset();
    layoutItems(false);
}

QList<QWidget*> ProjectListView::rows() const
{
    return QList<QWidget*>(m_items.begin(), m_items.end());
}

// isVisible is also false while the list itself is not showing, so the result is then null for any
// index.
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
    if (const std::optional<int> index = indexAt(event->position().toPoint()))
        activateItem(*index);
}

void ProjectListView::activateItem(int index)
{
    // The selected row keeps the selection.
    if (index == m_selected || index < 0 || index >= m_count)
        return;
    m_selected = index;
    layoutItems(false);
    // Emitted last, so that a receiver finds the new selection already in place.
    emit itemSelected(index);
}

std::optional<int> ProjectListView::indexOfItem(const ProjectCollectionViewItem* item) const
{
    // Rows out of use carry -1.
    const int index = item->property("itemIndex").toInt();
    return index >= 0 ? std::optional<int>(index) : std::nullopt;
}

ProjectCollectionViewItem* ProjectListView::makeItem()
{
    auto* item = new ProjectCollectionViewItem(viewport());
    // No real index equals -1, so the first layout that uses the row is sure to configure it.
    item->setProperty("itemIndex", -1);
    // The index is looked up when the signal arrives, since the row may have been given another
    // one since it was made.
    connect(item, &ProjectCollectionViewItem::pressed, this, [this](ProjectCollectionViewItem* row) {
        if (const auto index = indexOfItem(row))
            activateItem(*index);
    });
    connect(item, &ProjectCollectionViewItem::moveRequested, this,
            [this](ProjectCollectionViewItem* row, ProjectCollectionViewItem::Move move) {
                const auto index = indexOfItem(row);
                if (!index)
                    return;
                switch (move) {
                case ProjectCollectionViewItem::Move::Previous:
                    focusItem(*index - 1);
                    break;
                case ProjectCollectionViewItem::Move::Next:
                    focusItem(*index + 1);
                    break;
                case ProjectCollectionViewItem::Move::First:
                    focusItem(0);
                    break;
                case ProjectCollectionViewItem::Move::Last:
                    focusItem(m_count - 1);
                    break;
                }
            });
    return item;
}

std::optional<int> ProjectListView::indexAt(const QPoint& viewportPoint) const
{
    const QPoint content = viewportPoint + QPoint(0, verticalScrollBar()->value());
    const int stride = itemHeight + lineSpacing;
    const int y = content.y() - sectionInsets.top();
    if (y < 0)
        return std::nullopt;
    // The division counts the gap below a row as part of it, so the rectangle test is needed. If
    // the height were 30 and the spacing 10, y = 35 would give index 0 yet lie in the gap.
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

// With reconfigure every row in use is filled again; without it only those whose index changed
// are, which keeps scrolling and selecting cheap.
void ProjectListView::layoutItems(bool reconfigure)
{
    const int offset = verticalScrollBar()->value();
    const int stride = itemHeight + lineSpacing;
    // With a stride of 40, a top inset of 10, an offset of 90 and a viewport 200 high, first is 80
    // / 40 = 2 and last is 280 / 40 = 7, if that many exist, so six slots are needed.
    const int first = qMax(0, (offset - sectionInsets.top()) / stride);
    const int last = qMin(m_count - 1, (offset + viewport()->height() - sectionInsets.top()) / stride);
    const int needed = m_count == 0 ? 0 : qMax(0, last - first + 1);

    const size_t made = m_items.size();
    // The pool only grows; rows beyond the need are hidden below and kept for later.
    while (int(m_items.size()) < needed)
        m_items.push_back(makeItem());
    // New rows join the tab order at the window's end: the rows are put back
    // where the list stands, top to bottom.
    if (m_items.size() != made)
        TabOrder::placeAfter(this, rows());
    for (size_t slot = 0; slot < m_items.size(); ++slot) {
        ProjectCollectionViewItem* item = m_items[slot];
        if (int(slot) >= needed) {
            item->hide();
            // Marks the row as out of use, so its signals are ignored and its next use configures
            // it afresh.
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
    // Waits until the new rows are filled, placed and in tab order.
    if (m_items.size() != made)
        emit rowsMade();
}
