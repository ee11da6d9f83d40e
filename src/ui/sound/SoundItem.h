#pragma once

#include <QWidget>

class QAbstractButton;
class QSlider;

// A plain grid item with room for a button and a slider; the page uses
// `SoundItemCell` instead.
class SoundItem : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;

    QAbstractButton* button = nullptr;
    QSlider* slider = nullptr;
};
