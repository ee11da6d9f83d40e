#include "platform/StatusItemMenuBar.h"

#include "platform/StatusItem.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenuBar>
#include <QPainter>

#include <cmath>

namespace platform {

namespace {
constexpr int kPadding = 6;
const QString kAccessibleName = QStringLiteral("Focus timer");

// The status items' buttons in the corner of the status bar's menu bar, when
// that menu bar is in this window.
QList<QWidget*> statusButtonsIn(const QWidget* window)
{
    QWidget* corner = StatusBar::system().corner();
    QList<QWidget*> buttons;
    if (!corner || corner->window() != window)
        return buttons;
    for (StatusItemButton* button : corner->findChildren<StatusItemButton*>(Qt::FindDirectChildrenOnly))
        buttons.append(button);
    return buttons;
}

// A main window as assistive technology reads it. Qt's menu bar lists only its
// menus, so the status items in its corner would be out of a screen reader's
// reach, and a focused one an object without a place in the tree, of which
// nothing is read. They follow the menu bar among the window's children.
class WindowWithStatusItems : public QAccessibleWidget
{
public:
    explicit WindowWithStatusItems(QWidget* window) : QAccessibleWidget(window, QAccessible::Window) {}

    int childCount() const override { return QAccessibleWidget::childCount() + int(statusButtonsIn(widget()).size()); }

    QAccessibleInterface* child(int index) const override
    {
        const QList<QWidget*> items = statusButtonsIn(widget());
        const int at = itemsIndex();
        if (index < at || items.isEmpty())
            return QAccessibleWidget::child(index);
        if (index < at + items.size())
            return QAccessible::queryAccessibleInterface(items.at(index - at));
        return QAccessibleWidget::child(index - int(items.size()));
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        const QList<QWidget*> items = statusButtonsIn(widget());
        const int at = itemsIndex();
        if (child) {
            if (const int item = int(items.indexOf(qobject_cast<QWidget*>(child->object()))); item >= 0)
                return at + item;
        }
        const int own = QAccessibleWidget::indexOfChild(child);
        return own < at ? own : own + int(items.size());
    }

private:
    // Right after the menu bar.
    int itemsIndex() const
    {
        QMenuBar* bar = StatusBar::system().menuBar();
        const int at = bar ? QAccessibleWidget::indexOfChild(QAccessible::queryAccessibleInterface(bar)) : -1;
        return at < 0 ? QAccessibleWidget::childCount() : at + 1;
    }
};

// The countdown as assistive technology reads it: a button named by what it
// is, whose value is the time left as shown (also its description, which is
// what the desktop's accessibility bus carries), pressed as it is clicked.
class StatusItemButtonAccessible : public QAccessibleWidget
{
public:
    explicit StatusItemButtonAccessible(StatusItemButton* button) : QAccessibleWidget(button, QAccessible::Button) {}

    // The window that lists it, where that window does (see above).
    QAccessibleInterface* parent() const override
    {
        QAccessibleInterface* window = QAccessible::queryAccessibleInterface(widget()->window());
        if (window && window->indexOfChild(this) >= 0)
            return window;
        return QAccessibleWidget::parent();
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return button()->shownTitle();
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.pressed = button()->isDown();
        return state;
    }

    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }

    void doAction(const QString& action) override
    {
        if (action == pressAction())
            button()->animateClick();
        else
            QAccessibleWidget::doAction(action);
    }

    QStringList keyBindingsForAction(const QString& action) const override
    {
        if (action == pressAction())
            return {QStringLiteral("Space"), QStringLiteral("Return")};
        return QAccessibleWidget::keyBindingsForAction(action);
    }

private:
    StatusItemButton* button() const { return static_cast<StatusItemButton*>(widget()); }
};

QAccessibleInterface* statusItemAccessible(const QString& className, QObject* object)
{
    // Asked first with the most derived class name, before Qt's own answers.
    if (!object || className != QLatin1String(object->metaObject()->className()))
        return nullptr;
    if (auto* button = qobject_cast<StatusItemButton*>(object))
        return new StatusItemButtonAccessible(button);
    if (auto* window = qobject_cast<QMainWindow*>(object))
        return new WindowWithStatusItems(window);
    return nullptr;
}

// Installed once a window lends its menu bar: after Qt's own factories, so
// this one is asked first. A window whose accessible object was made before
// gets a new one.
void useStatusItemAccessibles(QWidget* window)
{
    static const bool installed = [] {
        QAccessible::installFactory(statusItemAccessible);
        return true;
    }();
    Q_UNUSED(installed);
    QAccessibleInterface* current = QAccessible::queryAccessibleInterface(window);
    if (qobject_cast<QMainWindow*>(window) && current && !dynamic_cast<WindowWithStatusItems*>(current))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(current));
}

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
        useStatusItemAccessibles(menuBar->window());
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
    const QSize sizeBefore = sizeHint();
    const QRect titleBefore = titleRect();
    bool iconChanged = false;
    if (item.icon().cacheKey() != m_iconKey || item.iconIsTemplate() != m_iconTemplate) {
        m_iconKey = item.icon().cacheKey();
        m_iconTemplate = item.iconIsTemplate();
        m_icon = item.icon();
        m_iconWidth = item.iconWidth();
        iconChanged = true;
    }
    bool titleChanged = false;
    const QString title = item.visibleTitle();
    if (title != m_title || item.titleWidth() != m_titleWidth || item.titleFont() != m_font) {
        m_title = title;
        m_titleWidth = item.titleWidth();
        m_font = item.titleFont();
        setAccessibleDescription(title);
        setToolTip(item.toolTip());
        titleChanged = true;
    }
    if (!iconChanged && !titleChanged)
        return;
    // The countdown's second changes in place: the menu bar is laid out only
    // when the button's size changed, and what is repainted (the button is
    // see-through, so the menu bar behind it too) is only the label.
    if (sizeHint() != sizeBefore) {
        updateGeometry();
        update();
    } else if (iconChanged) {
        update();
    } else {
        update(titleBefore.united(titleRect()));
    }
}

QRect StatusItemButton::titleRect() const
{
    if (m_title.isEmpty())
        return {};
    return QRectF(kPadding + m_iconWidth + StatusItem::iconLabelGap, 0, m_titleWidth, height()).toAlignedRect();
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
        // Kept to the label's frame, which is all that a change of the second
        // repaints. One line at a baseline: laying it out in a rectangle, as a
        // paragraph, costs more than the rest of a second's repaint.
        painter.setClipRect(label, Qt::IntersectClip);
        const QFontMetricsF metrics(m_font);
        const double baseline = label.top() + (label.height() - metrics.ascent() - metrics.descent()) / 2 + metrics.ascent();
        painter.drawText(QPointF(label.left(), baseline), m_title);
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
