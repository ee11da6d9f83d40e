/*
 * Paints a slider's knob and bar into rectangles the caller gives, restoring the painter's state
 * afterwards.
 */
#include "ui/sound/CustomSliderCell.h"

#include <QPainter>
#include <QPainterPath>

void CustomSliderCell::drawKnob(QPainter& painter, const QRectF& rect) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(knobColor);
    painter.drawEllipse(rect.adjusted(0.5, 0.5, -0.5, -0.5));
    painter.setBrush(QColor(0, 0, 0, 77)); // black at 30 %
    // Shifted by 1, the oval leaves a thin lighter crescent at the knob's upper left and reaches
    // half a point past the rectangle at the right and bottom.
    painter.drawEllipse(rect.translated(1, 1).adjusted(0.5, 0.5, -0.5, -0.5));
    painter.restore();
}

void CustomSliderCell::drawBar(QPainter& painter, const QRectF& rect) const
{
    const double height = 3;
    // In a rectangle from y = 0 to 20 the band runs from 8.5 to 11.5.
    const QRectF band(rect.left(), rect.center().y() - height / 2, rect.width(), height);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath rounded;
    rounded.addRoundedRect(band, 1.5, 1.5);
    painter.fillPath(rounded, barColor);
    painter.fillRect(band, trackColor);
    painter.restore();
}
