/*
 * Strokes a rounded frame with the caller's painter and hands the painter back in its earlier
 * state.
 */
#include "ui/kit/FocusRing.h"

#include "services/Theme.h"

#include <QPainter>

namespace FocusRing {

QColor color()
{
    return Theme::accentColor();
}

void draw(QPainter& painter, const QRectF& rect, qreal radius)
{
    // A pen is centred on its path: moved in by 1, the 2-wide line touches the rectangle's edge.
    const qreal inset = width / 2.0;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(color(), width));
    painter.drawRoundedRect(rect.adjusted(inset, inset, -inset, -inset), radius, radius);
    painter.restore();
}

} // namespace FocusRing
