#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

// Where the keyboard is, as this program shows it on its own controls: a frame
// of 2 in the accent colour, which stands out on the light and the dark theme.
namespace FocusRing {

QColor color();
constexpr int width = 2;
// The frame drawn just inside the rectangle.
void draw(QPainter& painter, const QRectF& rect, qreal radius = 4);

} // namespace FocusRing
