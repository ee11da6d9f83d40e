#include "platform/StatusItem.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QSystemTrayIcon>

#include <cmath>

namespace platform {

namespace {
// Trays scale the picture down; drawing at twice the size keeps the digits sharp.
constexpr qreal kRenderScale = 2.0;

QColor templateColor()
{
    return QGuiApplication::palette().color(QPalette::WindowText);
}
} // namespace

namespace {
// Platforms without a desktop (offscreen rendering, tests) have no tray to talk to.
bool platformHasDesktop()
{
    const QString name = QGuiApplication::platformName();
    return name != "offscreen" && name != "minimal";
}
} // namespace

StatusItem::StatusItem(QObject* parent) : QObject(parent)
{
    if (!platformHasDesktop())
        return;
    m_tray = std::make_unique<QSystemTrayIcon>();
    QObject::connect(m_tray.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            performClick();
    });
}

StatusItem::~StatusItem() = default;

void StatusItem::setIcon(const QImage& image, bool isTemplate)
{
    m_icon = image;
    m_iconIsTemplate = isTemplate;
    setNeedsDisplay();
}

double StatusItem::iconWidth() const
{
    if (m_icon.isNull())
        return 0;
    return m_icon.width() / m_icon.devicePixelRatio();
}

void StatusItem::setTitleFont(const QFont& font)
{
    m_titleFont = font;
    setNeedsDisplay();
}

double StatusItem::fittedWidth(const QString& text) const
{
    // A label fitted to its text keeps a little room on either side.
    return std::ceil(QFontMetricsF(m_titleFont).horizontalAdvance(text)) + 4;
}

void StatusItem::fitTitle(const QString& text)
{
    m_title = text;
    m_titleWidth = fittedWidth(text);
    setNeedsDisplay();
}

void StatusItem::setTitle(const QString& text)
{
    if (text == m_title)
        return;
    m_title = text;
    const double needed = fittedWidth(text);
    if (needed > m_titleWidth) {
        const double grow = needed - m_titleWidth;
        m_titleWidth = needed;
        // A length that already makes room for the label makes room for the wider one.
        if (!m_titleHidden && m_length > iconWidth())
            m_length += grow;
    }
    setNeedsDisplay();
}

void StatusItem::setTitleHidden(bool hidden)
{
    if (hidden == m_titleHidden)
        return;
    m_titleHidden = hidden;
    setNeedsDisplay();
}

void StatusItem::setLength(double points)
{
    if (points == m_length)
        return;
    m_length = points;
    setNeedsDisplay();
}

void StatusItem::setAction(std::function<void()> action)
{
    m_action = std::move(action);
}

void StatusItem::performClick()
{
    if (m_action)
        m_action();
}

std::optional<QRect> StatusItem::buttonGeometry() const
{
    if (!m_tray || !isTrayAvailable() || !m_tray->isVisible())
        return std::nullopt;
    const QRect r = m_tray->geometry();
    if (r.isEmpty())
        return std::nullopt;
    return r;
}

bool StatusItem::isTrayAvailable()
{
    return platformHasDesktop() && QSystemTrayIcon::isSystemTrayAvailable();
}

QString StatusItem::toolTip() const
{
    if (!m_titleHidden && !m_title.isEmpty())
        return m_title;
    return QGuiApplication::applicationDisplayName();
}

void StatusItem::setNeedsDisplay()
{
    const double width = std::max({m_length, iconWidth(), 1.0});
    QImage image(QSize(int(std::ceil(width * kRenderScale)), int(std::ceil(thickness * kRenderScale))),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(kRenderScale);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QColor ink = templateColor();
    if (!m_icon.isNull()) {
        const QSizeF size(iconWidth(), m_icon.height() / m_icon.devicePixelRatio());
        const QRectF target(0, (thickness - size.height()) / 2, size.width(), size.height());
        if (m_iconIsTemplate) {
            // A template image is a shape: it takes the colour of the bar's text.
            QImage shape = m_icon.convertToFormat(QImage::Format_ARGB32_Premultiplied);
            QPainter tint(&shape);
            tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
            tint.fillRect(shape.rect(), ink);
            tint.end();
            painter.drawImage(target, shape);
        } else {
            painter.drawImage(target, m_icon);
        }
    }
    if (!m_titleHidden && !m_title.isEmpty()) {
        const double height = std::ceil(QFontMetricsF(m_titleFont).height());
        const QRectF label(iconWidth() + iconLabelGap, (thickness - height) / 2, m_titleWidth, height);
        painter.setFont(m_titleFont);
        painter.setPen(ink);
        painter.drawText(label.adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter, m_title);
    }
    painter.end();
    m_rendered = image;

    if (!m_tray)
        return;
    m_tray->setIcon(QIcon(QPixmap::fromImage(m_rendered)));
    m_tray->setToolTip(toolTip());
    if (!m_tray->isVisible() && !m_icon.isNull())
        m_tray->show();
}

} // namespace platform
