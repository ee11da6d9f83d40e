/*
 * Shows one board column: a painted panel with a title above a list of cards. The data source goes
 * straight to the list, and this class only styles and places what it holds. Positions are
 * computed by hand in layout, so the owner must call it again whenever the frame or the card width
 * changes.
 */
#include "ui/tasks/KanbanColumnView.h"

#include "platform/Fonts.h"
#include "services/Theme.h"
#include "ui/tasks/TaskCollectionView.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>

KanbanColumnView::KanbanColumnView(const QString& name, TaskCollectionViewDataSource* dataSource, QWidget* parent)
    : QWidget(parent), m_name(name), m_titleLabel(new QLabel(name, this)),
      m_collectionView(new TaskCollectionView(dataSource, this))
{
    setObjectName(QStringLiteral("KanbanColumn ") + name);
    setAccessibleName(name);
    m_titleLabel->setTextFormat(Qt::PlainText);
    m_titleLabel->setFont(platform::Fonts::system(16, true));
    QPalette palette = m_titleLabel->palette();
    palette.setColor(QPalette::WindowText, Theme::colorFromHex("#707070"));
    m_titleLabel->setPalette(palette);
    m_collectionView->setLineSpacing(5);
    m_collectionView->setSectionInsets(QMargins());
    m_collectionView->setAccessibleName(name + QStringLiteral(" tasks"));
    // The keyboard goes from card to card; the list around them is no stop of its own.
    m_collectionView->setFocusPolicy(Qt::NoFocus);
    // The list is tagged with its column's name through Theme, beside the readable name set above.
    Theme::setKanbanColumnName(m_collectionView, name);
}

void KanbanColumnView::layout(const QRect& frame, int cardWidth)
{
    setGeometry(frame);
    const int titleHeight = m_titleLabel->sizeHint().height();
    m_titleLabel->setGeometry(10, 10, std::max(0, frame.width() - 20), titleHeight);
    // The list is as wide as its cards, centred in the column.
    const int listTop = 10 + titleHeight + 10;
    // A width of at least 1 keeps the list and its items from getting an empty or negative size.
    const int listWidth = std::max(1, cardWidth);
    // In a frame of 250 by 400 with cards 230 wide and a title 20 high, the list starts at (10,
    // 40) and is 350 high.
    m_collectionView->setGeometry((frame.width() - listWidth) / 2, listTop, listWidth,
                                  std::max(0, frame.height() - listTop - 10));
    // Cards are exactly as wide as the list, so one fits in a row.
    m_collectionView->setItemSize(QSize(listWidth, 50));
}

void KanbanColumnView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 8, 8);
    QColor grey(192, 192, 192);
    // At a tenth of full opacity the grey only tints what lies behind the panel.
    grey.setAlphaF(0.1f);
    painter.fillPath(path, grey);
}
