#pragma once

#include "ui/sound/SoundEnvironment.h"

#include <QList>
#include <QSize>
#include <QWidget>

class QScrollArea;
class SoundItemCell;

// The Sound page: the seven ambient sounds in two columns, each switched and
// given a volume on its own. Switched-on sounds play from the moment the page is
// shown until it goes. Its cells are made when it first shows.
class SoundViewController : public QWidget
{
    Q_OBJECT
public:
    static constexpr int inset = 20;
    static constexpr int spacing = 20;
    static constexpr int itemHeight = 120;

    explicit SoundViewController(SoundEnvironment environment, QWidget* parent = nullptr);
    SoundViewController();
    ~SoundViewController() override;

    QScrollArea* collectionView() const { return m_collectionView; }
    const QList<SoundItemCell*>& soundItemCells() const { return m_soundItemCells; }

    // Two columns: ((width - 40 - 20) / 2) x 120.
    static QSize itemSize(int viewWidth);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void makeCells();
    void layoutItems();
    // The page going away stops every playing sound (their switches stay).
    void disappear();

    SoundEnvironment m_environment;
    QScrollArea* m_collectionView;
    QWidget* m_grid;
    QList<SoundItemCell*> m_soundItemCells;
    bool m_cellsMade = false;
    bool m_disappeared = false;
};
