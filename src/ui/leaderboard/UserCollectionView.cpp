/*
 * Shows a long list with few row widgets by reusing them for other indexes as the view scrolls. A
 * reload takes the count from the data source, sets the scroll range and then lays out. The layout
 * hides and pools the cells that left the visible range, then asks the data source for each index
 * still lacking one; the data source can get its widget from `makeItem`, which empties the pool
 * before creating more.
 */
#include "ui/leaderboard/UserCollectionView.h"

#include "ui/leaderboard/UserCell.h"

#include <QResizeEvent>
#include <QScrollBar>

namespace {

// 25 high plus 10 apart gives 35, so row 3 starts at 105.
constexpr int rowPitch = UserCell::rowHeight + UserCollectionView::lineSpacing;

} // namespace

UserCollectionView::UserCollectionView(const QColor& background, ProfileImageLoader* loader, QWidget* parent)
    : RecyclingScrollArea(parent), m_loader(loader)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QPalette palette = viewport()->palette();
    palette.setColor(QPalette::Base, background);
    palette.setColor(QPalette::Window, background);
    viewport()->setPalette(palette);
    viewport()->setAutoFillBackground(true);
    verticalScrollBar()->setSingleStep(rowPitch);
}

void UserCollectionView::reloadData()
{
    m_count = m_dataSource ? std::max(0, m_dataSource->numberOfItems(this)) : 0;
    // Set before the layout, because a shorter range clamps the scroll value that the layout
    // reads.
    updateScrollRange();
    layoutItems(true);
}

UserCell* UserCollectionView::makeItem(int)
{
    if (!m_reusable.empty()) {
        UserCell* cell = m_reusable.back();
        m_reusable.pop_back();
        return cell;
    }
    return new UserCell(m_loader, viewport());
}

QRect UserCollectionView::itemFrame(int index) const
{
    return {0, index * rowPitch - verticalScrollBar()->value(), viewport()->width(), UserCell::rowHeight};
}

void UserCollectionView::updateScrollRange()
{
    // No gap follows the last row: 3 rows take 3 * 35 - 10 = 95.
    const int content = m_count > 0 ? m_count * rowPitch - lineSpacing : 0;
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setRange(0, std::max(0, content - viewport()->height()));
}

void UserCollectionView::layoutItems(bool reconfigure)
{
    const int top = verticalScrollBar()->value();
    const int first = std::max(0, top / rowPitch);
    // With no rows this is -1, so every visible cell is pooled and none is requested.
    const int last = std::min(m_count - 1, (top + viewport()->height()) / rowPitch);
    // Rows out of sight (or all of them, on a reload) go back to be handed out again.
    for (auto it = m_visible.begin(); it != m_visible.end();) {
        if (reconfigure || it->first < first || it->first > last) {
            it->second->hide();
            m_reusable.push_back(it->second);
            it = m_visible.erase(it);
        } else {
            ++it;
        }
    }
    if (m_dataSource) {
        for (int i = first; i <= last; ++i) {
            if (m_visible.count(i))
                continue;
            // A null answer leaves the place empty; the next layout asks again.
            UserCell* cell = m_dataSource->itemForIndex(this, i);
            if (!cell)
                continue;
            m_visible[i] = cell;
        }
    }
    for (auto& [index, cell] : m_visible) {
        cell->setGeometry(itemFrame(index));
        cell->show();
    }
}
