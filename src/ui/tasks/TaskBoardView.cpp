#include "ui/tasks/TaskBoardView.h"

#include "platform/Console.h"
#include "services/Theme.h"
#include "ui/tasks/KanbanColumnView.h"
#include "ui/tasks/TaskCollectionView.h"

using platform::Console::print;

TaskBoardView::TaskBoardView(TaskCollectionViewDataSource* dataSource, QWidget* parent)
    : QWidget(parent), m_dataSource(dataSource)
{
    setObjectName(QStringLiteral("kanbanView"));
}

QList<KanbanColumnView*> TaskBoardView::columnViews() const
{
    return findChildren<KanbanColumnView*>(QString(), Qt::FindDirectChildrenOnly);
}

void TaskBoardView::build(bool besideAddPane)
{
    const TaskBoardGeometry geometry(size(), besideAddPane);
    // The columns are made once and laid out afresh: a card being dragged stays alive.
    QList<KanbanColumnView*> views = columnViews();
    if (views.isEmpty()) {
        for (const QString& name : TaskBoardColumns::names())
            views.append(new KanbanColumnView(name, m_dataSource, this));
    }
    for (int i = 0; i < views.size(); ++i) {
        KanbanColumnView* view = views[i];
        view->layout(geometry.columnFrame(i), geometry.cardWidth());
        view->collectionView()->reloadData();
        view->show();
    }
    m_builtFor = size();
}

TaskCollectionView* TaskBoardView::columnCollectionViewAtPoint(const QPoint& point) const
{
    print("Searching for collection view at point: " + QStringLiteral("(%1, %2)").arg(point.x()).arg(point.y()));
    const QList<KanbanColumnView*> views = columnViews();
    for (int i = 0; i < views.size(); ++i) {
        if (views[i]->isVisible() && views[i]->geometry().contains(point)) {
            print(QStringLiteral("Found collection view in subview %1").arg(i));
            return views[i]->collectionView();
        }
    }
    print(QStringLiteral("No collection view found"));
    return nullptr;
}

QList<TaskDrop::Column> TaskBoardView::dropColumns() const
{
    QList<TaskDrop::Column> result;
    for (KanbanColumnView* view : columnViews()) {
        const auto name = Theme::kanbanColumnName(view->collectionView());
        result.append({view->geometry(), name, m_columns.cardIdOf(name)});
    }
    return result;
}
