/*
 * Shows the sounds of SoundList as a scrolling two-column grid of cells and ties their playing to
 * the page's visibility. The first show event makes the cells, and configuring a cell starts its
 * sound if the stored switch is on. A hide by the program, or the destructor, stops them again,
 * and two flags keep each end to a single run. Layout runs on every resize and once more when the
 * cells exist.
 */
#include "ui/sound/SoundViewController.h"

#include "platform/Anchors.h"
#include "services/SoundList.h"
#include "ui/sound/SoundItemCell.h"

#include <QHideEvent>
#include <QShowEvent>
#include <QScrollArea>

#include <algorithm>

SoundViewController::SoundViewController() : SoundViewController(SoundEnvironment::system()) {}

SoundViewController::SoundViewController(SoundEnvironment environment, QWidget* parent)
    : QWidget(parent)
    , m_environment(std::move(environment))
    , m_collectionView(new QScrollArea(this))
    , m_grid(new QWidget)
{
    // White at 0.95, whatever the theme.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor::fromRgbF(0.95f, 0.95f, 0.95f));
    setPalette(palette);

    m_collectionView->setFrameShape(QFrame::NoFrame);
    m_collectionView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_collectionView->setWidgetResizable(true); // the grid is as wide as the page's view
    m_collectionView->viewport()->setAutoFillBackground(false);
    m_collectionView->setAccessibleName(tr("Sounds"));
    m_grid->setAutoFillBackground(false);
    m_collectionView->setWidget(m_grid);
    platform::Anchors::pinEdges(m_collectionView);
}

SoundViewController::~SoundViewController()
{
    // When QWidget's destructor hides a page that is still visible, the hideEvent of this class
    // can no longer run, so the stop is made here. After an earlier hide this does nothing, and
    // sounds started since by another page play on.
    disappear();
}

QSize SoundViewController::itemSize(int viewWidth)
{
    // At 400 wide: (400 - 40 - 20) / 2 = 170. Below 60 the width stays at 0.
    return {std::max(0, (viewWidth - 2 * inset - spacing) / 2), itemHeight};
}

void SoundViewController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutItems();
}

void SoundViewController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    makeCells();
}

void SoundViewController::makeCells()
{
    // Made when the page first shows, after the page it replaces has gone: that
    // page's going stops every playing sound, and these cells then start theirs.
    if (m_cellsMade)
        return;
    m_cellsMade = true;
    for (const auto& sound : SoundList::soundList) {
        auto* cell = new SoundItemCell(m_environment, m_grid);
        cell->configureSound(QString::fromLatin1(sound.key));
        cell->show();
        m_soundItemCells.append(cell);
    }
    layoutItems();
}

void SoundViewController::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Spontaneous hides come from the window system, such as minimising the window; the sounds
    // play on through those.
    if (!event->spontaneous())
        disappear();
}

void SoundViewController::disappear()
{
    if (!m_cellsMade || m_disappeared)
        return;
    m_disappeared = true;
    SoundItemCell::stopAllSounds();
}

void SoundViewController::layoutItems()
{
    const QSize item = itemSize(width());
    const int rows = int((m_soundItemCells.size() + 1) / 2);
    for (int i = 0; i < m_soundItemCells.size(); ++i) {
        const int row = i / 2;
        const int column = i % 2;
        m_soundItemCells[i]->setGeometry(inset + column * (item.width() + spacing),
                                         inset + row * (itemHeight + spacing), item.width(), item.height());
    }
    // Seven cells make four rows: 40 + 4 * 120 + 3 * 20 = 580.
    m_grid->setMinimumHeight(2 * inset + rows * itemHeight + (rows - 1) * spacing);
}
