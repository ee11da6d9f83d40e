/*
 * Shows a frameless window beside an anchor rectangle and makes popup popovers visible to
 * assistive technology. showRelativeTo turns the anchor into global coordinates, computes a frame
 * on the preferred edge, flips it when only the opposite edge has room, clamps it to the area from
 * placementArea and then shows the window. showEvent ties the native window to its carrier just
 * before it appears, and hideEvent reports the closing. The accessibility part is installed
 * separately, at application start.
 */
#include "platform/Popover.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScreen>
#include <QWindow>

namespace platform {

namespace {

// Centres the popover along the chosen edge and leaves the gap between them. For an anchor at
// (100, 50) of 20 by 10 and a popover of 60 by 40, the middle is (110, 55): Top gives (80, 6),
// Bottom (80, 64), Left (36, 35) and Right (124, 35).
QRect placed(const QRect& anchor, const QSize& size, Popover::Edge edge)
{
    // Exact middles and far edges, also for an anchor of zero size.
    const int gap = Popover::kGap;
    // Position plus width is used because QRect::right() and bottom() lie one less than the true
    // far edge.
    const int middleX = anchor.x() + anchor.width() / 2;
    const int middleY = anchor.y() + anchor.height() / 2;
    switch (edge) {
    case Popover::Edge::Top:
        return QRect(QPoint(middleX - size.width() / 2, anchor.y() - gap - size.height()), size);
    case Popover::Edge::Bottom:
        return QRect(QPoint(middleX - size.width() / 2, anchor.y() + anchor.height() + gap), size);
    case Popover::Edge::Left:
        return QRect(QPoint(anchor.x() - gap - size.width(), middleY - size.height() / 2), size);
    case Popover::Edge::Right:
        return QRect(QPoint(anchor.x() + anchor.width() + gap, middleY - size.height() / 2), size);
    }
    return QRect(anchor.topLeft(), size);
}

Popover::Edge opposite(Popover::Edge edge)
{
    switch (edge) {
    case Popover::Edge::Top:
        return Popover::Edge::Bottom;
    case Popover::Edge::Bottom:
        return Popover::Edge::Top;
    case Popover::Edge::Left:
        return Popover::Edge::Right;
    case Popover::Edge::Right:
        return Popover::Edge::Left;
    }
    return edge;
}

// The application as assistive technology sees it: Qt leaves popup windows out
// of the application's children, so a popover would be reachable only while it
// holds the focus. Shown popovers follow the application's own windows.
class ApplicationWithPopovers : public QAccessibleApplication
{
public:
    int childCount() const override { return QAccessibleApplication::childCount() + int(popovers().size()); }

    QAccessibleInterface* child(int index) const override
    {
        // The application's own children keep their indexes and the popovers come after them. With
        // two own children and one popover, index 2 is the popover and index 3 gives null.
        // indexOfChild must keep the same order.
        const int own = QAccessibleApplication::childCount();
        if (index < own)
            return QAccessibleApplication::child(index);
        const QList<QWidget*> shown = popovers();
        return index - own < shown.size() ? QAccessible::queryAccessibleInterface(shown.at(index - own)) : nullptr;
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (const int index = QAccessibleApplication::indexOfChild(child); index >= 0)
            return index;
        const int at = child ? int(popovers().indexOf(qobject_cast<QWidget*>(child->object()))) : -1;
        return at < 0 ? -1 : QAccessibleApplication::childCount() + at;
    }

private:
    static QList<QWidget*> popovers()
    {
        QList<QWidget*> shown;
        for (QWidget* window : QApplication::topLevelWidgets()) {
            // An application-defined popover is a Qt::Tool window and not a popup, so the type
            // test leaves it out of this list.
            if (qobject_cast<Popover*>(window) && window->isVisible() && window->windowType() == Qt::Popup)
                shown.append(window);
        }
        return shown;
    }
};

QAccessibleInterface* applicationWithPopovers(const QString& className, QObject* object)
{
    if (object && object == qApp && className == QLatin1String("QApplication"))
        return new ApplicationWithPopovers;
    // Null tells Qt that this factory does not handle the object, so the lookup goes on elsewhere.
    return nullptr;
}

// Before anything asks for the application's accessible object, which is kept
// once made.
void installApplicationWithPopovers()
{
    QAccessible::installFactory(applicationWithPopovers);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installApplicationWithPopovers)

Popover::Popover(QWidget* parent, Behavior behavior)
    : QWidget(parent,
              behavior == Behavior::Transient ? Qt::Popup | Qt::FramelessWindowHint
                                              : Qt::Tool | Qt::FramelessWindowHint)
    , m_behavior(behavior)
{
    // Lets the corners outside the rounded shape drawn by paintEvent show what lies behind the
    // window.
    setAttribute(Qt::WA_TranslucentBackground);
}

void Popover::setContentWidget(QWidget* content)
{
    // Without this return, setting the same widget again would delete it and then use it.
    if (m_content == content)
        return;
    delete m_content;
    m_content = content;
    if (content) {
        content->setParent(this);
        content->move(0, 0);
        if (m_contentSize.isValid())
            content->resize(m_contentSize);
        // Changing a widget's parent hides it, so it has to be shown again.
        content->show();
    }
}

void Popover::setContentSize(const QSize& size)
{
    m_contentSize = size;
    resize(size);
    if (m_content)
        m_content->resize(size);
}

QRect Popover::placementArea(const QWidget* window, const QPoint& near)
{
    if (window && QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return window->window()->frameGeometry();
    QScreen* screen = QGuiApplication::screenAt(near);
    if (!screen && window)
        screen = window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

void Popover::showRelativeTo(const QRect& rect, QWidget* view, Edge preferredEdge)
{
    if (!view)
        return;
    const QSize size = m_contentSize.isValid() ? m_contentSize : sizeHint();
    const QRect anchor(view->mapToGlobal(rect.topLeft()), rect.size());
    // The carrier decides which area limits the popover: the transient window if one is set, then
    // the parent, then the view itself.
    const QWidget* carrier = m_transientWindow ? m_transientWindow.data() : (parentWidget() ? parentWidget() : view);
    const QRect available = placementArea(carrier, anchor.center());

    Edge edge = preferredEdge;
    QRect frame = placed(anchor, size, edge);
    // The flip happens only when the opposite side fits completely. With a screen starting at 0,
    // an anchor at y 10 of height 10 and a popover of height 40, Top gives y -34, so Bottom at y
    // 24 is taken. If neither side fits, the preferred edge stays and the clamping below moves the
    // frame, possibly over the anchor.
    if (available.isValid() && !available.contains(frame)) {
        const QRect flipped = placed(anchor, size, opposite(edge));
        if (available.contains(flipped)) {
            edge = opposite(edge);
            frame = flipped;
        }
    }
    // right() and bottom() are inclusive, hence the + 1: an area from 0 to 999 lets a frame of
    // width 60 start at 940 at most. The inner max keeps the upper bound from falling below the
    // lower one, which std::clamp requires, so an oversized popover starts at the left or top of
    // the area.
    if (available.isValid()) {
        // Keep it on the screen along the other axis.
        frame.moveLeft(std::clamp(frame.left(), available.left(), std::max(available.left(), available.right() - frame.width() + 1)));
        frame.moveTop(std::clamp(frame.top(), available.top(), std::max(available.top(), available.bottom() - frame.height() + 1)));
    }
    m_shownEdge = edge;
    setGeometry(frame);
    if (m_animates) {
        // Set before show(), so the window does not appear at full opacity for a moment before
        // fading in.
        setWindowOpacity(0.0);
        auto* fade = new QPropertyAnimation(this, "windowOpacity", this);
        fade->setDuration(150);
        fade->setStartValue(0.0);
        fade->setEndValue(1.0);
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    }
    show();
    raise();
}

void Popover::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel inset puts the outline on pixel centres, so the pen of width 1 stays wholly
    // inside the widget: a width of 100 gives a path from 0.5 to 99.5.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    painter.fillPath(path, m_background.isValid() ? m_background : palette().color(QPalette::Base));
    painter.setPen(QPen(palette().color(QPalette::Mid), 1));
    painter.drawPath(path);
}

void Popover::showEvent(QShowEvent* event)
{
    // The native window exists by now and is not yet on the screen.
    if (m_transientWindow && windowHandle() && m_transientWindow->window()->windowHandle())
        windowHandle()->setTransientParent(m_transientWindow->window()->windowHandle());
    QWidget::showEvent(event);
}

void Popover::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Emitted from the hide event, so a click outside a transient popover is reported as well as a
    // call to close() or hide().
    emit closed();
}

} // namespace platform
