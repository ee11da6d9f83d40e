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
