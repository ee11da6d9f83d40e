#include "ui/kit/BorderButton.h"

#include "platform/Fonts.h"
#include "services/Theme.h"

#include <QPainter>
#include <QPainterPath>

BorderButton::BorderButton(QWidget* parent) : QPushButton(parent), m_titleColor(Theme::accentColor())
{
    setupButton(QString());
}

BorderButton::BorderButton(const QString& title, const std::optional<QColor>& titleColor, QWidget* parent)
    : QPushButton(parent), m_titleColor(titleColor.value_or(Theme::accentColor()))
{
    setupButton(title);
}

void BorderButton::setupButton(const QString& title)
{
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    m_applied.cornerRadius = m_cornerRadius;
    m_applied.borderWidth = m_borderWidth;
    m_applied.borderColor = m_titleColor;
    setButtonTitle(title);
}

void BorderButton::setButtonTitle(const QString& title)
{
    setFont(platform::Fonts::system(14));
    m_applied.titleColor = m_titleColor;
    setText(title);
    update();
}

QSize BorderButton::sizeHint() const
{
    const QSize fitted = fontMetrics().size(Qt::TextSingleLine, text().isEmpty() ? QStringLiteral(" ") : text());
    return QSize(fitted.width() + 32, std::max(32, fitted.height() + 14));
}

void BorderButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The border is drawn inside the bounds, which also clip the content.
    const double inset = m_applied.borderWidth / 2;
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), m_applied.cornerRadius,
                        m_applied.cornerRadius);
    painter.setClipRect(rect());
    if (isDown()) {
        QColor pressed = m_applied.borderColor;
        pressed.setAlphaF(0.12f);
        painter.fillPath(path, pressed);
    }
    if (m_applied.borderWidth > 0) {
        painter.setPen(QPen(m_applied.borderColor, m_applied.borderWidth));
        painter.drawPath(path);
    }
    painter.setPen(m_applied.titleColor);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
}
