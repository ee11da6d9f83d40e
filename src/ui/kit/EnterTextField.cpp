/*
 * Catches Return before QLineEdit sees it, so that key does not set off the base class's
 * returnPressed.
 */
#include "ui/kit/EnterTextField.h"

#include <QKeyEvent>

EnterTextField::EnterTextField(QWidget* parent) : QLineEdit(parent) {}

void EnterTextField::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return) {
        if (onEnter)
            onEnter();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}
