/*
 * Shows a long list through few widgets: m_visible maps item indexes to the widgets laid out for
 * them, and m_spare holds hidden ones for reuse. reloadData() takes the count from the data
 * source, then layoutItems() works out the index range from the scroll offset, recycles widgets
 * and has the source fill them. The setters move items but do not refill those that keep their
 * index. Since a widget changes index over time, its signals are turned back into an index when
 * they arrive. Mouse press, move and release share m_pressedIndex, which makes a press end as
 * either a click or a drag.
 */
#include "ui/tasks/TaskCollectionView.h"

#include "ui/kit/TabOrder.h"
#include "ui/tasks/KanbanTaskCollectionViewItem.h"
#include "ui/tasks/TaskCollectionViewItem.h"

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>

#include <algorithm>

TaskCollectionView::TaskCollectionView(TaskCollectionViewDataSource* dataSource, QWidget* parent)
    : RecyclingScrollArea(parent), m_dataSource(dataSource)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    useApplicationPalette();
    verticalScrollBar()->setSingleStep(20);
}

void TaskCollectionView::useApplicationPalette()
{
    QPalette palette = QApplication::palette(this);
    // With every resolve bit set, all roles count as set on this widget, so Qt merges none of them
    // from the parent's palette.
    palette.setResolveMask(~QPalette::ResolveMask(0));
    setPalette(palette);
}

void TaskCollectionView::changeEvent(QEvent* event)
{
    RecyclingScrollArea::changeEvent(event);
    // The list holds its own copy of the palette, so it has to be taken again when the
    // application's changes.
    if (event->type() == QEvent::ApplicationPaletteChange)
        useApplicationPalette();
}

TaskCollectionView::~TaskCollectionView()
{
    // A card whose drag is running must outlive its column.
    auto release = [](QWidget* item) {
        auto* card = qobject_cast<KanbanTaskCollectionViewItem*>(item);
        if (card && card->isDragging())
            card->releaseWhenDragEnds();
    };
    for (QWidget* item : std::as_const(m_visible))
        release(item);
    // A dragged card may have left the laid-out range during its drag, so the spares are checked
    // as well.
    for (QWidget* item : std::as_const(m_spare))
        release(item);
}

void TaskCollectionView::setItemSize(const QSize& size)
{
    // At least one pixel each way, so a row step with no negative spacing stays above zero for the
    // divisions by it.
    const QSize bounded(std::max(1, size.width()), std::max(1, size.height()));
    if (bounded == m_itemSize)
        return;
    m_itemSize = bounded;
    // The range goes first: a shorter content can pull the scroll value back, and layoutItems()
    // reads that value as its offset.
    updateScrollRange();
    layoutItems(false);
}

void TaskCollectionView::setSectionInsets(const QMargins& insets)
{
    m_insets = insets;
    updateScrollRange();
    layoutItems(false);
}

void TaskCollectionView::setLineSpacing(int spacing)
{
    m_lineSpacing = spacing;
    updateScrollRange();
    layoutItems(false);
}

void TaskCollectionView::reloadData()
{
    // A missing data source or a negative count gives an empty list.
    m_count = m_dataSource ? std::max(0, m_dataSource->numberOfItems(this)) : 0;
    updateScrollRange();
    // Items that keep their index are refilled too, since the data behind the index may have
    // changed.
    layoutItems(true);
}

QRect TaskCollectionView::itemFrame(int index) const
{
    return QRect(m_insets.left(), m_insets.top() + index * (m_itemSize.height() + m_lineSpacing), m_itemSize.width(),
                 m_itemSize.height());
}

int TaskCollectionView::contentHeight() const
{
    // There is one gap fewer than items, so the formula below would subtract a gap for an empty
    // list. Three items of 40 with spacing 5 and no insets take 120 + 10 = 130.
    if (m_count == 0)
        return m_insets.top() + m_insets.bottom();
    return m_insets.top() + m_count * m_itemSize.height() + (m_count - 1) * m_lineSpacing + m_insets.bottom();
}

void TaskCollectionView::updateScrollRange()
{
    const int visible = viewport()->height();
    verticalScrollBar()->setPageStep(std::max(1, visible));
    verticalScrollBar()->setRange(0, std::max(0, contentHeight() - visible));
}

QWidget* TaskCollectionView::takeItem()
{
    // A spare already has its parent, event filter and connections; connecting it again would make
    // one click select twice. It still shows its former item until layoutItems() has it
    // configured.
    if (!m_spare.isEmpty())
        return m_spare.takeLast();
    QWidget* item = m_dataSource ? m_dataSource->makeItem(this) : new QWidget;
    item->setParent(viewport());
    watchRow(item);
    item->installEventFilter(this);
    watchCard(item);
    return item;
}

void TaskCollectionView::watchRow(QWidget* item)
{
    auto* row = qobject_cast<TaskCollectionViewItem*>(item);
    if (!row)
        return;
    // The keyboard's and assistive technology's click on a row.
    connect(row, &TaskCollectionViewItem::openRequested, this, [this](TaskCollectionViewItem* r) {
        // Looked up at the time of the signal: an index captured when connecting would go stale
        // once the widget is reused.
        if (const auto index = indexOfItem(r); index && m_dataSource)
            m_dataSource->didSelectItem(this, *index);
    });
    connect(row, &TaskCollectionViewItem::stepRequested, this, [this](TaskCollectionViewItem* r, int step) {
        // A step past either end is dropped by the bounds check in focusItem().
        if (const auto index = indexOfItem(r))
            focusItem(*index + step);
    });
}

void TaskCollectionView::focusItem(int index)
{
    if (index < 0 || index >= m_count)
        return;
    // Scrolled into sight first: only the items in sight exist.
    scrollIntoSight(index);
    if (QWidget* item = itemForIndex(index))
        item->setFocus(Qt::TabFocusReason);
}

// Scrolls by the least amount that shows the item, and not at all when it is whole in sight.
// QRect::bottom() is the last pixel inside, hence the + 1: an item at 90 to 129 in a viewport 100
// high moves the value from 0 to 30.
void TaskCollectionView::scrollIntoSight(int index)
{
    const QRect frame = itemFrame(index);
    QScrollBar* bar = verticalScrollBar();
    if (frame.top() < bar->value())
        bar->setValue(frame.top());
    else if (frame.bottom() + 1 > bar->value() + viewport()->height())
        bar->setValue(frame.bottom() + 1 - viewport()->height());
}

void TaskCollectionView::watchCard(QWidget* item)
{
    auto* card = qobject_cast<KanbanTaskCollectionViewItem*>(item);
    if (!card)
        return;
    connect(card, &KanbanTaskCollectionViewItem::clicked, this, [this](KanbanTaskCollectionViewItem* c) {
        if (const auto index = indexOfItem(c); index && m_dataSource)
            m_dataSource->didSelectItem(this, *index);
    });
    connect(card, &KanbanTaskCollectionViewItem::dragWillBegin, this, [this](KanbanTaskCollectionViewItem* c) {
        // The signal carries no position, so the pointer's present screen position is passed on.
        if (const auto index = indexOfItem(c); index && m_dataSource)
            m_dataSource->itemDragWillBegin(this, *index, QCursor::pos());
    });
}

// Brings the widgets in line with the scroll offset and the count. With `reconfigure` false, the
// source fills just the widgets newly given an index; with true, it fills the whole range.
void TaskCollectionView::layoutItems(bool reconfigure)
{
    const int offset = verticalScrollBar()->value();
    const int step = m_itemSize.height() + m_lineSpacing;
    int first = 0;
    // first 0 and last -1 make an empty range, which sends all shown widgets to the spares when
    // there are no items.
    int last = -1;
    if (m_count > 0 && step > 0) {
        // With a step of 45, no insets, offset 100 and a viewport 100 high, this gives 100 / 45 =
        // 2 and 200 / 45 = 4.
        first = std::clamp((offset - m_insets.top()) / step, 0, m_count - 1);
        last = std::clamp((offset + viewport()->height() - m_insets.top()) / step, 0, m_count - 1);
    }
    // Items that left the view become spares; the others keep their widget.
    for (auto it = m_visible.begin(); it != m_visible.end();) {
        // Runs before the loop that fills the range, so a widget leaving at one end can serve an
        // item entering at the other.
        if (it.key() < first || it.key() > last) {
            it.value()->hide();
            m_spare.append(it.value());
            it = m_visible.erase(it);
        } else {
            ++it;
        }
    }
    bool shownAnew = false;
    for (int index = first; index <= last; ++index) {
        QWidget* item = m_visible.value(index);
        const bool fresh = !item;
        if (fresh) {
            item = takeItem();
            m_visible.insert(index, item);
            shownAnew = true;
        }
        // A scroller that appears takes its width from the items, never from their sight.
        QRect frame = itemFrame(index).translated(0, -offset);
        frame.setWidth(std::max(1, std::min(frame.width(), viewport()->width() - m_insets.left())));
        item->setGeometry(frame);
        if (fresh || reconfigure) {
            if (m_dataSource)
                m_dataSource->configureItem(this, item, index);
        }
        item->show();
    }
    if (shownAnew) {
        // A reused widget may now show an item far from the one it showed.
        orderTabStops();
        emit itemsShown();
    }
}

QWidget* TaskCollectionView::orderTabStops()
{
    // QHash keeps no order, so the indexes are sorted to make the tab order follow the list.
    QList<int> indexes = m_visible.keys();
    std::sort(indexes.begin(), indexes.end());
    QList<QWidget*> items;
    for (int index : indexes)
        items.append(m_visible.value(index));
    return TabOrder::placeAfter(this, items);
}

bool TaskCollectionView::eventFilter(QObject* watched, QEvent* event)
{
    // The item the keyboard moves to is scrolled whole into sight.
    if (event->type() == QEvent::FocusIn) {
        // A spare has no index and causes no scrolling.
        if (const auto index = indexOfItem(static_cast<QWidget*>(watched)))
            scrollIntoSight(*index);
    }
    return RecyclingScrollArea::eventFilter(watched, event);
}

QWidget* TaskCollectionView::itemShowingTask(const QString& taskId) const
{
    const auto shows = [&taskId](const std::optional<QMTask>& task) { return task && task->oldId == taskId; };
    for (QWidget* item : visibleItems()) {
        if (auto* row = qobject_cast<TaskCollectionViewItem*>(item); row && shows(row->task()))
            return row;
        if (auto* card = qobject_cast<KanbanTaskCollectionViewItem*>(item); card && shows(card->task()))
            return card;
    }
    return nullptr;
}

QList<QWidget*> TaskCollectionView::visibleItems() const
{
    QList<int> indexes = m_visible.keys();
    std::sort(indexes.begin(), indexes.end());
    QList<QWidget*> items;
    const QRect sight = viewport()->rect();
    for (int index : indexes) {
        QWidget* item = m_visible.value(index);
        // The laid-out range can reach one item too far: at offset 0, step 45 and a viewport 90
        // high, last is 90 / 45 = 2, yet item 2 starts just below the edge.
        if (item->geometry().intersects(sight))
            items.append(item);
    }
    return items;
}

std::optional<int> TaskCollectionView::indexOfItem(const QWidget* item) const
{
    for (auto it = m_visible.cbegin(); it != m_visible.cend(); ++it) {
        if (it.value() == item)
            return it.key();
    }
    return std::nullopt;
}

QWidget* TaskCollectionView::itemForIndex(int index) const
{
    return m_visible.value(index, nullptr);
}

std::optional<int> TaskCollectionView::indexAt(const QPoint& viewportPoint) const
{
    const QPoint content = viewportPoint + QPoint(0, verticalScrollBar()->value());
    const int step = m_itemSize.height() + m_lineSpacing;
    // A point inside the top inset must stop here: integer division rounds toward zero and would
    // place it on item 0.
    if (step <= 0 || content.y() < m_insets.top())
        return std::nullopt;
    const int index = (content.y() - m_insets.top()) / step;
    // The division counts the gap as part of the item above it. With items of 40 and spacing 5, y
    // = 42 gives index 0, but its frame ends at 39, so nothing is hit.
    if (index >= m_count || !itemFrame(index).contains(content))
        return std::nullopt;
    return index;
}

void TaskCollectionView::mousePressEvent(QMouseEvent* event)
{
    // A press of another button also drops a press that was waiting to become a click or drag.
    m_pressedIndex.reset();
    if (event->button() != Qt::LeftButton)
        return;
    m_pressedIndex = indexAt(event->position().toPoint());
    m_pressPosition = event->position().toPoint();
    event->accept();
}

void TaskCollectionView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressedIndex || !(event->buttons() & Qt::LeftButton))
        return;
    if ((event->position().toPoint() - m_pressPosition).manhattanLength() < QApplication::startDragDistance())
        return;
    const int index = *m_pressedIndex;
    // Cleared before the drag starts, so later moves cannot start a second one and the release
    // does not count as a click.
    m_pressedIndex.reset();
    if (m_dataSource)
        m_dataSource->itemDragWillBegin(this, index, event->globalPosition().toPoint());
    // The item drag: its index as decimal digits.
    auto* data = new QMimeData;
    data->setData(dragType, QByteArray::number(index));
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    if (QWidget* item = itemForIndex(index)) {
        drag->setPixmap(item->grab());
        // Both positions are in viewport coordinates, so the picture stays under the pointer where
        // it was gripped: a press at (30, 100) on an item at (10, 90) gives (20, 10).
        drag->setHotSpot(m_pressPosition - item->pos());
    }
    // exec() returns when the drag is over, so the drag object is given up after it.
    drag->exec(Qt::MoveAction, Qt::MoveAction);
    drag->deleteLater();
}

void TaskCollectionView::mouseReleaseEvent(QMouseEvent* event)
{
    const std::optional<int> pressed = m_pressedIndex;
    m_pressedIndex.reset();
    if (!pressed || event->button() != Qt::LeftButton)
        return;
    // Selects when the release is over the item that was pressed; letting go elsewhere cancels the
    // click.
    if (indexAt(event->position().toPoint()) == pressed && m_dataSource)
        m_dataSource->didSelectItem(this, *pressed);
}
