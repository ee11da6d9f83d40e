#include "ui/kit/TabNavigableTextView.h"

#include <QKeyEvent>

TabNavigableTextView::TabNavigableTextView(QWidget* parent) : QTextEdit(parent)
{
    setAcceptRichText(false);
}

bool TabNavigableTextView::handleTab(QKeyEvent* event)
{
    const int key = event->key();
    if (key != Qt::Key_Tab && key != Qt::Key_Backtab)
        return false;
    const bool backward = key == Qt::Key_Backtab || (event->modifiers() & Qt::ShiftModifier);
    // Consumed in any case, also when there is nothing to move the focus to.
    // The text edit's own version refuses while the text is editable.
    if (window() && window() != this)
        QWidget::focusNextPrevChild(!backward);
    event->accept();
    return true;
}

bool TabNavigableTextView::event(QEvent* event)
{
    if (event->type() == QEvent::KeyPress && handleTab(static_cast<QKeyEvent*>(event)))
        return true;
    return QTextEdit::event(event);
}

void TabNavigableTextView::keyPressEvent(QKeyEvent* event)
{
    if (!handleTab(event))
        QTextEdit::keyPressEvent(event);
}
