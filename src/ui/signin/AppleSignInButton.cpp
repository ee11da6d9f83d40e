/*
 * Paints a sign-in button whose corners, glyph and title scale with its height. The apple and the
 * title are centred as one group, and the apple is built from ellipses by path subtraction and
 * union. Layouts get the height from heightForWidth, which divides the width by the fixed ratio.
 */
#include "ui/signin/AppleSignInButton.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

AppleSignInButton::AppleSignInButton(QWidget* parent) : QAbstractButton(parent)
{
    setObjectName("btnAppleAuthorization");
    setText(QStringLiteral("Sign in with Apple"));
    setAccessibleName(QStringLiteral("Sign in with Apple"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

QSize AppleSignInButton::sizeHint() const
{
    return QSize(140, heightForWidth(140));
}

int AppleSignInButton::heightForWidth(int width) const
{
    // A width of 140 gives 30, and 250 gives 53.57, rounded to 54.
    return qRound(width / aspectRatio);
}

void AppleSignInButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal h = bounds.height();
    painter.setPen(Qt::NoPen);
    painter.setBrush(isDown() ? QColor(0x33, 0x33, 0x33) : Qt::black);
    painter.drawRoundedRect(bounds, h * 0.12, h * 0.12);

    QFont font = this->font();
    font.setPixelSize(qMax(8, qRound(h * 0.36)));
    font.setWeight(QFont::DemiBold);
    const QFontMetricsF metrics(font);
    const qreal textWidth = metrics.horizontalAdvance(text());
    const qreal glyph = h * 0.42; // the apple's height
    const qreal gap = h * 0.12;
    // The apple's body is 0.84 of the glyph height wide, so 0.85 stands for its width in the
    // group.
    const qreal left = bounds.center().x() - (glyph * 0.85 + gap + textWidth) / 2;

    // The apple: a round body with a bite on the right and a leaf above.
    const QPointF centre(left + glyph * 0.42, bounds.center().y() + glyph * 0.08);
    const qreal r = glyph * 0.42;
    QPainterPath body;
    body.addEllipse(centre, r, r * 1.05);
    QPainterPath bite;
    // The bite's centre lies 1.15 r to the right and its radius is 0.45 r, so it cuts in from 0.7
    // r. The leaf ends 0.1 r above the body.
    bite.addEllipse(QPointF(centre.x() + r * 1.15, centre.y() - r * 0.15), r * 0.45, r * 0.45);
    QPainterPath leaf;
    leaf.addEllipse(QRectF(centre.x() - r * 0.05, centre.y() - r * 1.85, r * 0.45, r * 0.7));
    painter.setBrush(Qt::white);
    painter.drawPath(body.subtracted(bite).united(leaf));

    painter.setPen(Qt::white);
    painter.setFont(font);
    const QRectF textRect(left + glyph * 0.85 + gap, bounds.top(), textWidth + 2, h);
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, text());
    if (hasFocus()) {
        // Inset by 1, the 2 pixel wide pen stays within the black shape.
        painter.setPen(QPen(palette().highlight().color(), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(bounds.adjusted(1, 1, -1, -1), h * 0.12, h * 0.12);
    }
}
