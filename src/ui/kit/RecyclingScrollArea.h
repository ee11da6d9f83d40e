#pragma once

#include <QAbstractScrollArea>

// A scrolling list in which only the items in sight exist: resized, it measures
// its scroll range again; resized or scrolled, it lays out the items in sight.
class RecyclingScrollArea : public QAbstractScrollArea
{
public:
    using QAbstractScrollArea::QAbstractScrollArea;

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QAbstractScrollArea::resizeEvent(event);
        updateScrollRange();
        layoutItems(false);
    }
    void scrollContentsBy(int, int) override { layoutItems(false); }

    virtual void updateScrollRange() = 0;
    // Places the items in sight; with `reconfigure`, fills them from the data again.
    virtual void layoutItems(bool reconfigure) = 0;
};
