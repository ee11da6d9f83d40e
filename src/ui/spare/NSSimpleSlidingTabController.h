#pragma once

#include "ui/spare/CollectionView.h"

#include <QColor>
#include <QHash>
#include <QStringList>
#include <QWidget>

#include <optional>

class QLabel;

enum class SlidingTabStyle { fixed, flexible };

QString rawValue(SlidingTabStyle style);
inline size_t qHash(SlidingTabStyle style, size_t seed = 0)
{
    return ::qHash(rawValue(style), seed);
}

// A sliding-tab controller: a header row of titles over a row of pages, each a
// collection view. Nothing fills `items` or `titles` or places the two views.
class NSSimpleSlidingTabController : public QWidget, public CollectionViewDataSource, public CollectionViewFlowDelegate
{
    Q_OBJECT
public:
    // One title of the header: a centred label over a 2-point indicator.
    class HeaderCell : public QWidget
    {
    public:
        explicit HeaderCell(QWidget* parent = nullptr);

        QLabel* label = nullptr;
        QWidget* indicator = nullptr;
        std::optional<QString> text;
    };

    explicit NSSimpleSlidingTabController(QWidget* parent = nullptr);

    CollectionView* collectionHeader = nullptr;
    CollectionView* collectionPage = nullptr;
    QString collectionHeaderIdentifier = QStringLiteral("COLLECTION_HEADER_IDENTIFIER");
    QString collectionPageIdentifier = QStringLiteral("COLLECTION_PAGE_IDENTIFIER");
    QList<QWidget*> items;
    QStringList titles;
    QColor colorHeaderActive = QColor(0, 122, 255);
    QColor colorHeaderInActive = QColor(142, 142, 147);
    QColor colorHeaderBackground = Qt::white;
    int currentPosition = 0;
    SlidingTabStyle tabStyle = SlidingTabStyle::fixed;
    int heightHeader = 57;

    int numberOfItems(CollectionView* view) override;
    QWidget* item(CollectionView* view, int index) override;
    QSize sizeForItem(CollectionView* view, int index) override;
    int minimumLineSpacing(CollectionView* view) override;
};
