#pragma once

#include "ui/kit/RecyclingScrollArea.h"

#include <QMargins>

#include <functional>
#include <optional>
#include <vector>

class ProjectCollectionViewItem;

// The project list: one column of rows 30 points high, built only for the rows
// in view and reused as the list scrolls. One row at most is selected; a click
// on another row moves the selection, a click on the selected row or on empty
// space keeps it. The keyboard's and assistive technology's press on a row is
// that click. The rows take the focus, not the list: Tab reaches each row in
// the order shown, the arrows, Home and End move between them.
class ProjectListView : public RecyclingScrollArea
{
    Q_OBJECT
public:
    static constexpr int itemHeight = 30;
    static constexpr int lineSpacing = 5;
    static constexpr QMargins sectionInsets{10, 5, 5, 5}; // left, top, right, bottom

    explicit ProjectListView(QWidget* parent = nullptr);

    // The data source: the number of rows and what a row shows.
    std::function<int()> numberOfItems;
    std::function<void(ProjectCollectionViewItem& item, int index)> configureItem;

    // Reads the number of rows again and reconfigures the rows in view.
    void reloadData();
    int itemCount() const { return m_count; }

    std::optional<int> selectedIndex() const { return m_selected; }
    // Selects in code (no report) and scrolls the row into view.
    void selectItem(int index);
    void deselectAll();

    // The row showing that index, when it is in view.
    ProjectCollectionViewItem* itemForIndex(int index) const;
    // Where the row of that index sits in the list's content.
    QRect itemRect(int index) const;
    // Scrolls the row into view and gives it the keyboard focus.
    void focusItem(int index);
    // Every row made (in view or waiting for reuse), top to bottom.
    QList<QWidget*> rows() const;

signals:
    // A row the user clicked and that became the selection.
    void itemSelected(int index);
    // New rows were made (they follow the list in the tab order).
    void rowsMade();

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void layoutItems(bool reconfigure) override;
    void updateScrollRange() override;
    std::optional<int> indexAt(const QPoint& viewportPoint) const;
    std::optional<int> indexOfItem(const ProjectCollectionViewItem* item) const;
    void scrollIntoView(int index);
    // What a click on a row does: another row becomes the selection and is reported.
    void activateItem(int index);
    ProjectCollectionViewItem* makeItem();

    int m_count = 0;
    std::optional<int> m_selected;
    std::vector<ProjectCollectionViewItem*> m_items; // reused rows, in view order
};
