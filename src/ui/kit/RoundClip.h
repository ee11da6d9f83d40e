#pragma once

#include <QPainter>
#include <QPainterPath>

// Round pictures (user photos): smooth edges and everything drawn after this
// stays inside the circle of the rectangle.
inline void clipToCircle(QPainter& painter, const QRectF& rect)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath circle;
    circle.addEllipse(rect);
    painter.setClipPath(circle);
}
