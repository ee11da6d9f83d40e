#include "platform/StatusItemMenuBar.h"

#include "platform/StatusItem.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPainter>

#include <cmath>

namespace platform {

namespace {
constexpr int kPadding = 6;
const QString kAccessibleName = QStringLiteral("Focus timer");
} // namespace

StatusBar& StatusBar::system()
{
    static StatusBar* bar = new StatusBar; // lives as long as the process
    return *bar;
}

void StatusBar::setMenuBar(QMenuBar* menuBar)
{
    if (menuBar == m_menuBar)
        return;
    if (m_menuBar)
        disconnect(m_menuBar, nullptr, this, nullptr);
    m_menuBar = menuBar;
    m_corner = nullptr;
    if (menuBar) {
        auto* corner = new QWidget(menuBar);
        corner->setObjectName("statusBarCorner");
        auto* layout = new QHBoxLayout(corner);
        layout->setContentsMargins(0, 0, 4, 0);
        layout->setSpacing(4);
        menuBar->setCornerWidget(corner, Qt::TopRightCorner);
        corner->show();
        m_corner = corner;
        connect(menuBar, &QObject::destroyed, this, [this] {
            m_menuBar = nullptr;
            m_corner = nullptr;
            emit menuBarChanged();
        });
    }
    emit menuBarChanged();
}

void StatusBar::relayout()
{
    if (!m_menuBar || !m_corner)
        return;
    m_corner->adjustSize();
    // Setting the corner again is what makes the menu bar lay it out anew.
    m_menuBar->setCornerWidget(m_corner, Qt::TopRightCorner);
}

StatusItemButton::StatusItemButton(QWidget* parent) : QAbstractButton(parent)
{
    setObjectName("statusItemButton");
    setAccessibleName(kAccessibleName);
    // Reached with Tab; a click leaves the focus where it was.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
}

void StatusItemButton::show(const StatusItem& item)
{
    bool changed = false;
    const QSize sizeBefore = sizeHint();
    if (item.icon().cacheKey() != m_iconKey || item.iconIsTemplate() != m_iconTemplate) {
        m_iconKey = item.icon().cacheKey();
        m_iconTemplate = item.iconIsTemplate();
        m_icon = item.icon();
        m_iconWidth = item.iconWidth();
        changed = true;
    }
    const QString title = item.visibleTitle();
    if (title != m_title || item.titleWidth() != m_titleWidth || item.titleFont() != m_font) {
        m_title = title;
        m_titleWidth = item.titleWidth();
        m_font = item.titleFont();
        setAccessibleDescription(title);
        setToolTip(item.toolTip());
        changed = true;
    }
    if (!changed)
        return;
    // The countdown's second changes in place: the menu bar is laid out (and
    // repainted whole) only when the button's size changed.
    if (sizeHint() != sizeBefore)
        updateGeometry();
    update();
}

QSize StatusItemButton::sizeHint() const
{
    double width = m_iconWidth + 2 * kPadding;
    if (!m_title.isEmpty())
        width += StatusItem::iconLabelGap + m_titleWidth;
    return QSize(int(std::ceil(width)), int(StatusItem::thickness));
}

void StatusItemButton::keyPressEvent(QKeyEvent* event)
{
    // Space presses a button of itself; Enter does here too, as on any control
    // that opens something.
    if (!event->isAutoRepeat() && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void StatusItemButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QColor ink = palette().color(QPalette::ButtonText);
    if (isDown()) {
        QColor pressed = ink;
        pressed.setAlphaF(0.15f);
        painter.fillRect(rect(), pressed);
    }
    if (hasFocus()) {
        QColor ring = ink;
        ring.setAlphaF(0.6f);
        painter.setPen(QPen(ring, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1.5, 2.5, -1.5, -2.5), 3, 3);
    }
    double x = kPadding;
    if (!m_icon.isNull()) {
        const QSizeF size(m_iconWidth, m_icon.height() / m_icon.devicePixelRatio());
        const QRectF target(x, (height() - size.height()) / 2, size.width(), size.height());
        if (m_iconTemplate) {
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
        x += m_iconWidth;
    }
    if (!m_title.isEmpty()) {
        painter.setFont(m_font);
        painter.setPen(ink);
        const QRectF label(x + StatusItem::iconLabelGap, 0, m_titleWidth, height());
        painter.drawText(label, Qt::AlignLeft | Qt::AlignVCenter, m_title);
    }
}

StatusItemMenuBar::StatusItemMenuBar(std::function<void()> onClick)
{
    QWidget* corner = StatusBar::system().corner();
    if (!corner)
        return;
    m_button = new StatusItemButton(corner);
    corner->layout()->addWidget(m_button);
    QObject::connect(m_button, &QAbstractButton::clicked, m_button, [onClick = std::move(onClick)] { onClick(); });
    m_button->QWidget::show();
    StatusBar::system().relayout();
}

StatusItemMenuBar::~StatusItemMenuBar()
{
    delete m_button.data();
    StatusBar::system().relayout();
}

void StatusItemMenuBar::update(const StatusItem& item)
{
    if (!m_button)
        return;
    const QSize before = m_button->sizeHint();
    m_button->show(item);
    if (m_button->sizeHint() != before)
        StatusBar::system().relayout();
}

std::optional<QRect> StatusItemMenuBar::geometry() const
{
    if (!m_button || !m_button->isVisible())
        return std::nullopt;
    return QRect(m_button->mapToGlobal(QPoint(0, 0)), m_button->size());
}

} // namespace platform
