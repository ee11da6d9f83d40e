/*
 * Holds one colour, paints it as a ringed disc and lets a dialog replace it. A click leads to
 * openDialog, and the colour accepted there goes through setColor, the same path that other
 * callers use. setColor is the one place that changes the colour, so the repaint and colorChanged
 * stay together.
 */
#include "ui/tasks/CircularColorWell.h"

#include "services/Theme.h"
#include "ui/kit/FocusRing.h"

#include <QColorDialog>
#include <QPainter>

namespace {
// The system's dark and light greys.
const QColor kDarkGray(85, 85, 85);
const QColor kLightGray(170, 170, 170);
} // namespace

CircularColorWell::CircularColorWell(QWidget* parent) : QAbstractButton(parent)
{
    setFixedSize(defaultSize, defaultSize);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(QStringLiteral("Color"));
    connect(this, &QAbstractButton::clicked, this, &CircularColorWell::openDialog);
}

void CircularColorWell::setColor(const QColor& color)
{
    // An invalid colour is kept as transparent, so clearing a well that is already transparent
    // emits nothing.
    const QColor valid = color.isValid() ? color : QColor(Qt::transparent);
    if (valid == m_color && valid.alpha() == m_color.alpha())
        return;
    m_color = valid;
    update();
    emit colorChanged(m_color);
}

QColor CircularColorWell::ringColor() const
{
    return Theme::isLightColor(m_color) ? kDarkGray : kLightGray;
}

void CircularColorWell::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pen is 2 wide and centred on the outline: the circle runs from 1 to 15 in the 16-pixel
    // well and its stroke from 0 to 16, uncut.
    const QRectF circle = QRectF(rect()).adjusted(1, 1, -1, -1);
    // Where the keyboard is, the ring takes the focus colour.
    painter.setPen(QPen(hasFocus() ? FocusRing::color() : ringColor(), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(circle);
    // The fill covers the inner half of the ring.
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_color);
    // With the focus the whole ring shows.
    painter.drawEllipse(hasFocus() ? circle.adjusted(1, 1, -1, -1) : circle);
}

void CircularColorWell::openDialog()
{
    if (m_dialog) {
        m_dialog->raise();
        m_dialog->activateWindow();
        return;
    }
    // A fully transparent start would hand the dialog an alpha of 0, so it starts from white.
    auto* dialog = new QColorDialog(m_color.alpha() == 0 ? QColor(Qt::white) : m_color, window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("Colors"));
    connect(dialog, &QColorDialog::colorSelected, this, [this](const QColor& picked) { setColor(picked); });
    // The dialog deletes itself on closing, which clears this guarded pointer, and the next click
    // builds a new one.
    m_dialog = dialog;
    dialog->open();
}
