/*
 * Brings the button's palette up to date first, then leaves the drawing to QPushButton.
 */
#include "ui/kit/ThemedButton.h"

#include "ui/kit/ThemeTextColor.h"

ThemedButton::ThemedButton(const QString& title, QWidget* parent) : QPushButton(title, parent) {}

void ThemedButton::paintEvent(QPaintEvent* event)
{
    applyThemeTextColor(this, QPalette::ButtonText);
    QPushButton::paintEvent(event);
}
