#pragma once

#include <QColor>
#include <QWidget>

class QLabel;
class TaskCollectionView;
class TaskCollectionViewDataSource;

// One column of the kanban board: a rounded light-grey panel with the column's
// name and a list of its task cards.
class KanbanColumnView : public QWidget
{
    Q_OBJECT
public:
    KanbanColumnView(const QString& name, TaskCollectionViewDataSource* dataSource, QWidget* parent);

    QString name() const { return m_name; }
    QLabel* titleLabel() const { return m_titleLabel; }
    TaskCollectionView* collectionView() const { return m_collectionView; }

    // Lays the title and the list out in a column of this size, cards `cardWidth` wide.
    void layout(const QRect& frame, int cardWidth);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_name;
    QLabel* m_titleLabel;
    TaskCollectionView* m_collectionView;
};
