#include "ui/kit/ThemeTextColor.h"

#include "services/Theme.h"

#include <QWidget>

void applyThemeTextColor(QWidget* widget, QPalette::ColorRole role)
{
    const QColor color = Theme::themeTextColor();
    if (widget->palette().color(role) == color)
        return;
    QPalette palette = widget->palette();
    palette.setColor(role, color);
    widget->setPalette(palette);
}

void applyThemeFieldColors(QWidget* widget)
{
    const bool dark = Theme::isDarkMode();
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Base, dark ? QColor("#262B2D") : QColor(Qt::white));
    palette.setColor(QPalette::Text, dark ? QColor(255, 255, 255, 217) : QColor(0, 0, 0, 217));
    palette.setColor(QPalette::PlaceholderText, QColor("#8A939E"));
    widget->setPalette(palette);
}
