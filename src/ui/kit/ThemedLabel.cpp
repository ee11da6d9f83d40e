#include "ui/kit/ThemedLabel.h"

#include "services/Theme.h"

ThemedLabel::ThemedLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {}

void ThemedLabel::paintEvent(QPaintEvent* event)
{
    const QColor color = Theme::themeTextColor();
    if (palette().color(QPalette::WindowText) != color) {
        QPalette p = palette();
        p.setColor(QPalette::WindowText, color);
        setPalette(p);
    }
    QLabel::paintEvent(event);
}
