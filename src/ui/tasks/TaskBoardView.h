#pragma once

#include "ui/tasks/TaskBoardColumns.h"
#include "ui/tasks/TaskDrop.h"

#include <QList>
#include <QTimer>
#include <QWidget>

class KanbanColumnView;
class QScrollArea;
class TaskCollectionView;
class TaskCollectionViewDataSource;

// The kanban board of the task pane: four columns of cards, side by side,
// over the board's width or the width the add pane leaves. Where that is too
// narrow for readable columns, they keep their width and the board scrolls
// sideways. The cards of each column come from the data source (the pane).
class TaskBoardView : public QWidget
{
    Q_OBJECT
public:
    TaskBoardView(TaskCollectionViewDataSource* dataSource, QWidget* parent);

    // The cards and tasks the columns show.
    TaskBoardColumns& columns() { return m_columns; }
    const TaskBoardColumns& columns() const { return m_columns; }

    // Lays the columns out for the board's size now (made the first time) and reloads their cards.
    void build(bool besideAddPane);
    // The board's size at the last build.
    QSize builtFor() const { return m_builtFor; }

    // The column views, left to right (empty before the first build).
    QList<KanbanColumnView*> columnViews() const;
    // The card in sight that shows the task of that old id, if any.
    QWidget* itemShowingTask(const QString& taskId) const;
    // Brings the card of the task of that old id into sight and gives it the
    // keyboard focus; false when no column lists the task.
    bool focusTask(const QString& taskId);
    // The sideways scroller of the columns.
    QScrollArea* scrollArea() const { return m_scrollArea; }
    // A column's frame in the board, cut to where it is in sight.
    QRect visibleFrame(KanbanColumnView* column) const;
    // The column collection view under a point of the board.
    TaskCollectionView* columnCollectionViewAtPoint(const QPoint& point) const;
    // The columns as a drop reads them: frame in sight, name and card.
    QList<TaskDrop::Column> dropColumns() const;
    // A drag over the board at a point of it: near an edge of the columns in
    // sight, the board scrolls that way while the drag lasts there.
    void followDrag(const QPoint& point);

private:
    // Where a look-up finds a column: its frame in sight, nothing when hidden.
    QRect searchFrame(KanbanColumnView* column) const;
    void scrollForDrag();
    void orderTabStops();

    TaskCollectionViewDataSource* m_dataSource;
    TaskBoardColumns m_columns;
    QSize m_builtFor;
    QScrollArea* m_scrollArea;
    QWidget* m_content;
    QTimer m_dragScroll;
    int m_dragScrollStep = 0;
};
