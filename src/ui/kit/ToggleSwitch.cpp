/*
 * Draws the switch from the button's checked, enabled and focus states at each paint; the checking
 * itself is left to QAbstractButton. All measures derive from the widget's rectangle.
 */
#include "ui/kit/ToggleSwitch.h"

#include "services/Theme.h"

#include <QPainter>
#include <QPainterPath>

ToggleSwitch::ToggleSwitch(QWidget* parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ToggleSwitch::sizeHint() const
{
    return {38, 22};
}

void ToggleSwitch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // At 38 by 22 the track is 36 by 20, with a radius of 10.
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    const double radius = track.height() / 2;
    QColor trackColor = isChecked() ? Theme::accentColor() : Theme::themed("#3A4147", "#D5DAE0");
    if (!isEnabled())
        trackColor.setAlphaF(0.5f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(trackColor);
    painter.drawRoundedRect(track, radius, radius);

    const double knob = track.height() - 4;
    // The knob keeps 2 from the track's edge: 16 wide, it starts at 3 when off and at 19 when on.
    const double x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));

    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Theme::accentColor().lighter(130), 1.5));
        // Moved in by half the pen's 1.5, the outline stays within the widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), radius + 1, radius + 1);
    }
}
