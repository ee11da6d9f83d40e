#pragma once

#include "ui/kit/RecyclingScrollArea.h"


#include <map>
#include <vector>

class UserCell;
class UserCollectionView;

// What a list asks of its owner: how many rows, and a row configured for an index.
class UserCollectionViewDataSource
{
public:
    virtual ~UserCollectionViewDataSource() = default;
    virtual int numberOfItems(UserCollectionView* view) = 0;
    virtual UserCell* itemForIndex(UserCollectionView* view, int index) = 0;
};

// A vertically scrolling list of full-width rows, 25 points high, 10 apart, on a
// single background colour. Only the rows in sight exist; rows that scroll out
// are handed out again (`makeItem`) for other indexes.
class UserCollectionView : public RecyclingScrollArea
{
    Q_OBJECT
public:
    static constexpr int lineSpacing = 10;

    UserCollectionView(const QColor& background, class ProfileImageLoader* loader, QWidget* parent = nullptr);

    void setDataSource(UserCollectionViewDataSource* dataSource) { m_dataSource = dataSource; }
    // Asks the data source again for the count and for every row in sight.
    void reloadData();
    int numberOfItems() const { return m_count; }

    // A row for the index: one that left the sight, or a new one.
    UserCell* makeItem(int index);
    // The rows in sight, by index.
    const std::map<int, UserCell*>& visibleItems() const { return m_visible; }
    QRect itemFrame(int index) const;

protected:

private:
    void updateScrollRange() override;
    void layoutItems(bool reconfigure) override;

    UserCollectionViewDataSource* m_dataSource = nullptr;
    class ProfileImageLoader* m_loader;
    int m_count = 0;
    std::map<int, UserCell*> m_visible;
    std::vector<UserCell*> m_reusable;
};
