#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

// The look of the volume slider: a round #5D6672 knob with a soft dark oval over
// it, on a flat #707070 bar 3 points high.
class CustomSliderCell
{
public:
    QColor knobColor = QColor(93, 102, 114);
    QColor barColor = QColor(112, 112, 112);
    QColor trackColor = QColor(112, 112, 112);

    // The knob in its rectangle.
    void drawKnob(QPainter& painter, const QRectF& rect) const;
    // The bar across its rectangle (the whole width; no filled part before the knob).
    void drawBar(QPainter& painter, const QRectF& rect) const;
};
