/*
 * Refreshes the label's text colour in its palette just before QLabel draws it.
 */
#include "ui/kit/ThemedLabel.h"

#include "ui/kit/ThemeTextColor.h"

ThemedLabel::ThemedLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {}

void ThemedLabel::paintEvent(QPaintEvent* event)
{
    applyThemeTextColor(this, QPalette::WindowText);
    QLabel::paintEvent(event);
}
