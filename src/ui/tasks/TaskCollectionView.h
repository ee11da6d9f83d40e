#pragma once

#include "ui/kit/RecyclingScrollArea.h"

#include <QHash>
#include <QList>
#include <QMargins>
#include <QPoint>
#include <QSize>

#include <optional>

class TaskCollectionView;

// What a task collection view asks of the one that fills it.
class TaskCollectionViewDataSource
{
public:
    virtual int numberOfItems(TaskCollectionView* view) = 0;
    // A new item widget; the view keeps it and reuses it for other indexes.
    virtual QWidget* makeItem(TaskCollectionView* view) = 0;
    virtual void configureItem(TaskCollectionView* view, QWidget* item, int index) = 0;
    // A click on an item.
    virtual void didSelectItem(TaskCollectionView* view, int index) = 0;
    // An item's drag is about to start (the view's own, or a card's).
    virtual void itemDragWillBegin(TaskCollectionView* view, int index, const QPoint& screenPoint) = 0;

protected:
    ~TaskCollectionViewDataSource() = default;
};

// A vertical list of equally sized items (the task list and each kanban column)
// that makes widgets only for the items in sight and reuses them as it scrolls.
// A click selects an item; a press moved beyond the drag distance drags the
// item's index as decimal text under `dragType` (kanban cards drag themselves).
class TaskCollectionView : public RecyclingScrollArea
{
    Q_OBJECT
public:
    static inline const QString dragType = QStringLiteral("com.quillmere.taskdrag");

    explicit TaskCollectionView(TaskCollectionViewDataSource* dataSource, QWidget* parent = nullptr);
    ~TaskCollectionView() override;

    void setItemSize(const QSize& size);
    QSize itemSize() const { return m_itemSize; }
    void setSectionInsets(const QMargins& insets);
    QMargins sectionInsets() const { return m_insets; }
    void setLineSpacing(int spacing);

    // Asks the data source again for the count and every item in sight.
    void reloadData();
    int numberOfItems() const { return m_count; }
    // The frame of an item in the content (unscrolled) coordinates.
    QRect itemFrame(int index) const;
    int contentHeight() const;
    // The items in sight, in index order.
    QList<QWidget*> visibleItems() const;
    // The row or card in sight that shows the task of that old id, if any.
    QWidget* itemShowingTask(const QString& taskId) const;
    std::optional<int> indexOfItem(const QWidget* item) const;
    // The item shown for an index, when it is in sight.
    QWidget* itemForIndex(int index) const;
    // Scrolls the item into sight and gives it the keyboard focus (nothing outside the list).
    void focusItem(int index);
    // Every item widget the view made (shown or spare).
    int madeItemCount() const { return int(m_visible.size() + m_spare.size()); }
    // Puts the items' tab stops right after the view, in the order they show;
    // the last stop placed.
    QWidget* orderTabStops();

signals:
    // Items came into sight that were not shown before.
    void itemsShown();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The rows, their parts and the scroller draw in the application's palette,
    // not the page's (a check box takes its frame from the window colour). The
    // palette is set whole on the list: a style sheet would do the same, but
    // every new row would then resolve style rules for itself and each part.
    void useApplicationPalette();
    void updateScrollRange() override;
    void layoutItems(bool reconfigure) override;
    std::optional<int> indexAt(const QPoint& viewportPoint) const;
    QWidget* takeItem();
    void watchRow(QWidget* item);
    void scrollIntoSight(int index);
    void watchCard(QWidget* item);

    TaskCollectionViewDataSource* m_dataSource;
    QSize m_itemSize{400, 40};
    QMargins m_insets;
    int m_lineSpacing = 5;
    int m_count = 0;
    QHash<int, QWidget*> m_visible;
    QList<QWidget*> m_spare;
    std::optional<int> m_pressedIndex;
    QPoint m_pressPosition;
};
