#include "ui/kit/TabOrder.h"

#include <QWidget>

namespace TabOrder {

namespace {

bool isStop(const QWidget* widget)
{
    return widget->focusPolicy() & Qt::TabFocus;
}

// The widget's own stop and its children's, in the window's present order.
QList<QWidget*> stopsOf(QWidget* widget)
{
    QList<QWidget*> stops;
    if (isStop(widget))
        stops.append(widget);
    for (QWidget* w = widget->nextInFocusChain(); w && w != widget; w = w->nextInFocusChain()) {
        if (widget->isAncestorOf(w) && isStop(w))
            stops.append(w);
    }
    return stops;
}

} // namespace

QWidget* placeAfter(QWidget* after, const QList<QWidget*>& widgets)
{
    if (!after)
        return after;
    // Qt moves nothing after a widget that takes no focus: the view does for the
    // moment (a list whose rows take the focus in its place).
    QWidget* const view = after;
    const Qt::FocusPolicy policy = view->focusPolicy();
    if (policy == Qt::NoFocus)
        view->setFocusPolicy(Qt::TabFocus);
    for (QWidget* widget : widgets) {
        if (!widget || widget->window() != view->window())
            continue;
        for (QWidget* stop : stopsOf(widget)) {
            QWidget::setTabOrder(after, stop);
            after = stop;
        }
    }
    if (policy == Qt::NoFocus)
        view->setFocusPolicy(Qt::NoFocus);
    return after;
}

} // namespace TabOrder
