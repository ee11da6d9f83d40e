#include "ui/kit/BorderedTextField.h"

#include "services/Theme.h"

#include <QPainter>

BorderedTextField::BorderedTextField(QWidget* parent) : QLineEdit(parent)
{
    setFrame(false);
    setTextMargins(4, 2, 4, 2);
}

void BorderedTextField::paintEvent(QPaintEvent* event)
{
    QLineEdit::paintEvent(event);
    QPainter painter(this);
    painter.setPen(QPen(Theme::borderLineColor(), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}
