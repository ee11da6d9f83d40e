#pragma once

#include <QList>

class QWidget;

// The window's tab order for views that make their item widgets as they come
// into sight: each new widget joins the order at the window's end, so the
// items are put back where their view stands, in the order they show.
namespace TabOrder {

// Moves the tab stops of each widget, its own and then its children's in their
// present order, to follow `after` (which need not take the focus itself), one
// widget after the other; null widgets and those of another window are left
// out. The last stop placed (`after` when there was none).
QWidget* placeAfter(QWidget* after, const QList<QWidget*>& widgets);

} // namespace TabOrder
