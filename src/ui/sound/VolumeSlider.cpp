/*
 * Maps a volume from 0 to 1 onto the whole steps of a QSlider and paints it through the cell,
 * while a transparent style sheet still gives Qt the handle geometry for mouse input.
 */
#include "ui/sound/VolumeSlider.h"

#include <QPainter>
#include <QStyleOptionSlider>

#include <algorithm>
#include <cmath>

VolumeSlider::VolumeSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent)
{
    // Comes before the first value: in QSlider's default range 500 would be cut to 99.
    setRange(0, steps);
    setSingleStep(steps / 20);
    setPageStep(steps / 10);
    setTracking(true); // continuous
    setDoubleValue(0.5);
    setAccessibleName(tr("Volume"));
    setFocusPolicy(Qt::TabFocus);
    // Geometry of the handle (clicks and drags) comes from a flat style sheet.
    setStyleSheet(QStringLiteral("QSlider::groove:horizontal { height: 20px; background: transparent; }"
                                 "QSlider::handle:horizontal { width: %1px; margin: 2px 0; background: transparent; }")
                      .arg(knobSize));
    connect(this, &QSlider::valueChanged, this, [this] { emit volumeChanged(doubleValue()); });
}

void VolumeSlider::setDoubleValue(double volume)
{
    // NaN and infinities become 0.5; 1.7 is cut to 1 and so gives 1000 steps.
    const double clamped = std::isfinite(volume) ? std::clamp(volume, 0.0, 1.0) : 0.5;
    setValue(int(std::lround(clamped * steps)));
}

void VolumeSlider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRectF bounds = rect();
    m_cell.drawBar(painter, bounds);
    // The knob's left edge travels the width less the knob: at 100 wide and value 500, x is 84 *
    // 0.5 = 42.
    const double travel = std::max(0.0, bounds.width() - knobSize);
    const double x = bounds.left() + travel * (double(value() - minimum()) / std::max(1, maximum() - minimum()));
    const QRectF knob(x, bounds.center().y() - knobSize / 2.0, knobSize, knobSize);
    m_cell.drawKnob(painter, knob);
}
