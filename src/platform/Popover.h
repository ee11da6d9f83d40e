#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>

class QPropertyAnimation;

namespace platform {

// A small frameless window of content shown next to a rectangle of a view. A
// transient popover closes on a click outside it; an application-defined one stays
// until closed. Closing an already closed popover does nothing.
class Popover : public QWidget
{
    Q_OBJECT
public:
    enum class Behavior { Transient, ApplicationDefined };
    // The side of the anchor rectangle the popover prefers to sit on (screen terms).
    enum class Edge { Top, Bottom, Left, Right };

    explicit Popover(QWidget* parent = nullptr, Behavior behavior = Behavior::Transient);

    // Takes ownership of the content; the popover is sized to the content size.
    void setContentWidget(QWidget* content);
    QWidget* contentWidget() const { return m_content; }
    void setContentSize(const QSize& size);
    QSize contentSize() const { return m_contentSize; }
    void setAnimates(bool animates) { m_animates = animates; }
    // The popover's own fill; the palette's base colour when none is set.
    void setBackgroundColor(const QColor& color)
    {
        m_background = color;
        update();
    }
    Behavior behavior() const { return m_behavior; }
    // The window the popover opens over, for a popover that the window does not
    // own (one made without a parent): the windowing system places a popup only
    // beside a window of the application (Wayland), and keeps it above that one.
    void setTransientWindow(QWidget* window) { m_transientWindow = window; }
    QWidget* transientWindow() const { return m_transientWindow; }

    // Shows the popover beside the rectangle (in the view's coordinates), on the
    // preferred edge when the screen has room there, else on the opposite one.
    void showRelativeTo(const QRect& rect, QWidget* view, Edge preferredEdge);
    bool isShown() const { return isVisible(); }
    // The edge chosen at the last show.
    Edge shownEdge() const { return m_shownEdge; }

    // The gap between the anchor rectangle and the popover.
    static constexpr int kGap = 4;

    // The area (global coordinates) a popover carried by the window keeps
    // within, near a point: the available area of the point's screen. Where
    // the windowing system keeps a window's place on the screen to itself and
    // places a popup only relative to its window (Wayland), the window's own
    // frame instead: the only area known to be on the screen.
    static QRect placementArea(const QWidget* window, const QPoint& near);

signals:
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    Behavior m_behavior;
    QPointer<QWidget> m_content;
    QSize m_contentSize;
    bool m_animates = true;
    Edge m_shownEdge = Edge::Top;
    QColor m_background;
    QPointer<QWidget> m_transientWindow;
};

} // namespace platform
