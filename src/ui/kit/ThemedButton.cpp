#include "ui/kit/ThemedButton.h"

#include "services/Theme.h"

ThemedButton::ThemedButton(const QString& title, QWidget* parent) : QPushButton(title, parent) {}

void ThemedButton::paintEvent(QPaintEvent* event)
{
    const QColor color = Theme::themeTextColor();
    if (palette().color(QPalette::ButtonText) != color) {
        QPalette p = palette();
        p.setColor(QPalette::ButtonText, color);
        setPalette(p);
    }
    QPushButton::paintEvent(event);
}
