/*
 * Keeps the volume as QSlider's integer value, so that keys, mouse and setDoubleValue all report
 * through volumeChanged.
 */
#pragma once

#include "ui/sound/CustomSliderCell.h"

#include <QSlider>

// A horizontal volume slider from 0 to 1, drawn by a `CustomSliderCell`.
class VolumeSlider : public QSlider
{
    Q_OBJECT
public:
    // QSlider holds whole numbers, so this sets the finest volume change: 1 / 1000.
    static constexpr int steps = 1000;
    static constexpr int knobSize = 16;

    explicit VolumeSlider(QWidget* parent = nullptr);

    double doubleValue() const { return double(value()) / steps; }
    void setDoubleValue(double volume);
    const CustomSliderCell& cell() const { return m_cell; }

    QSize sizeHint() const override { return {100, 20}; }

signals:
    void volumeChanged(double volume);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CustomSliderCell m_cell;
};
