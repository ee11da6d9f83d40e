#include "ui/tasks/TaskBoardView.h"

#include "platform/Console.h"
#include "services/Theme.h"
#include "ui/kit/TabOrder.h"
#include "ui/tasks/KanbanColumnView.h"
#include "ui/tasks/KanbanTaskCollectionViewItem.h"
#include "ui/tasks/TaskCollectionView.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>

using platform::Console::print;

namespace {
// How near an edge of the columns in sight a drag scrolls the board, and how fast.
constexpr int dragScrollMargin = 40;
constexpr int dragScrollStep = 20;
constexpr int dragScrollInterval = 30;
} // namespace

TaskBoardView::TaskBoardView(TaskCollectionViewDataSource* dataSource, QWidget* parent)
    : QWidget(parent), m_dataSource(dataSource), m_scrollArea(new QScrollArea(this)), m_content(new QWidget)
{
    setObjectName(QStringLiteral("kanbanView"));
    m_scrollArea->setObjectName(QStringLiteral("kanbanScrollArea"));
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    m_scrollArea->setFocusPolicy(Qt::NoFocus);
    m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setWidgetResizable(false);
    // The page's background shows through, as it did behind the columns alone.
    m_scrollArea->setAutoFillBackground(false);
    m_scrollArea->viewport()->setAutoFillBackground(false);
    m_content->setObjectName(QStringLiteral("kanbanColumns"));
    m_scrollArea->setWidget(m_content);
    m_content->setAutoFillBackground(false); // which setWidget() turned on
    m_dragScroll.setInterval(dragScrollInterval);
    connect(&m_dragScroll, &QTimer::timeout, this, &TaskBoardView::scrollForDrag);
}

QList<KanbanColumnView*> TaskBoardView::columnViews() const
{
    return m_content->findChildren<KanbanColumnView*>(QString(), Qt::FindDirectChildrenOnly);
}

QWidget* TaskBoardView::itemShowingTask(const QString& taskId) const
{
    for (KanbanColumnView* column : columnViews()) {
        if (QWidget* card = column->collectionView()->itemShowingTask(taskId))
            return card;
    }
    return nullptr;
}

bool TaskBoardView::focusTask(const QString& taskId)
{
    for (KanbanColumnView* column : columnViews()) {
        const auto tasks = m_columns.tasksInColumn(column->name());
        const auto index = tasks ? tasks->indexOf(taskId) : std::nullopt;
        if (!index)
            continue;
        // A board too narrow for its columns scrolls sideways to the column first.
        m_scrollArea->ensureWidgetVisible(column, 0, 0);
        column->collectionView()->focusItem(int(*index));
        return true;
    }
    return false;
}

void TaskBoardView::build(bool besideAddPane)
{
    const int scrollBarHeight = m_scrollArea->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_scrollArea);
    const TaskBoardGeometry geometry(size(), besideAddPane, scrollBarHeight);
    m_scrollArea->setHorizontalScrollBarPolicy(geometry.scrolls() ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    m_scrollArea->setGeometry(0, 0, geometry.visibleWidth(), height());
    m_content->resize(geometry.contentWidth(), std::max(0, height() - (geometry.scrolls() ? scrollBarHeight : 0)));
    // The columns are made once and laid out afresh: a card being dragged stays alive.
    QList<KanbanColumnView*> views = columnViews();
    if (views.isEmpty()) {
        for (const QString& name : TaskBoardColumns::names()) {
            views.append(new KanbanColumnView(name, m_dataSource, m_content));
            connect(views.last()->collectionView(), &TaskCollectionView::itemsShown, this,
                    &TaskBoardView::orderTabStops);
        }
    }
    for (int i = 0; i < views.size(); ++i) {
        KanbanColumnView* view = views[i];
        view->layout(geometry.columnFrame(i), geometry.cardWidth());
        view->collectionView()->reloadData();
        view->show();
    }
    m_builtFor = size();
}

void TaskBoardView::orderTabStops()
{
    // Cards are made as they come into sight, each last in the window's tab order:
    // they are put back where the board is, column by column, top to bottom.
    QList<QWidget*> cards;
    for (KanbanColumnView* column : columnViews())
        cards += column->collectionView()->visibleItems();
    TabOrder::placeAfter(this, cards);
}

QRect TaskBoardView::visibleFrame(KanbanColumnView* column) const
{
    const QRect frame(column->mapTo(this, QPoint(0, 0)), column->size());
    const QRect sight(m_scrollArea->viewport()->mapTo(this, QPoint(0, 0)), m_scrollArea->viewport()->size());
    return frame.intersected(sight);
}

QRect TaskBoardView::searchFrame(KanbanColumnView* column) const
{
    return column->isVisible() ? visibleFrame(column) : QRect();
}

TaskCollectionView* TaskBoardView::columnCollectionViewAtPoint(const QPoint& point) const
{
    const QList<KanbanColumnView*> views = columnViews();
    QList<QRect> frames;
    for (KanbanColumnView* view : views)
        frames.append(searchFrame(view));
    const TaskDrop::ColumnSearch search = TaskDrop::findColumn(point, geometry(), frames);
    for (const QString& line : search.lines)
        print(line);
    return search.index ? views[*search.index]->collectionView() : nullptr;
}

QList<TaskDrop::Column> TaskBoardView::dropColumns() const
{
    QList<TaskDrop::Column> result;
    for (KanbanColumnView* view : columnViews()) {
        const auto name = Theme::kanbanColumnName(view->collectionView());
        result.append({searchFrame(view), name, m_columns.cardIdOf(name)});
    }
    return result;
}

void TaskBoardView::followDrag(const QPoint& point)
{
    const QRect sight(m_scrollArea->viewport()->mapTo(this, QPoint(0, 0)), m_scrollArea->viewport()->size());
    m_dragScrollStep = 0;
    if (sight.contains(point)) {
        if (point.x() < sight.left() + dragScrollMargin)
            m_dragScrollStep = -dragScrollStep;
        else if (point.x() > sight.right() - dragScrollMargin)
            m_dragScrollStep = dragScrollStep;
    }
    if (m_dragScrollStep == 0)
        m_dragScroll.stop();
    else if (!m_dragScroll.isActive())
        m_dragScroll.start();
}

void TaskBoardView::scrollForDrag()
{
    // Drag events come only while the pointer moves: the scroll goes on until the
    // drag ends, leaves the edge, or the board can go no further.
    QScrollBar* bar = m_scrollArea->horizontalScrollBar();
    const int before = bar->value();
    if (KanbanTaskCollectionViewItem::draggingCard())
        bar->setValue(before + m_dragScrollStep);
    if (bar->value() == before)
        m_dragScroll.stop();
}
