/*
 * Each function copies the widget's palette, changes roles in it and sets it back, since a palette
 * is a value and editing the copy alone changes nothing.
 */
#include "ui/kit/ThemeTextColor.h"

#include "services/Theme.h"
#include "ui/kit/DefaultLabelColor.h"

#include <QWidget>

namespace {

void setPaletteColor(QWidget* widget, QPalette::ColorRole role, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(role, color);
    widget->setPalette(palette);
}

} // namespace

void applyThemeTextColor(QWidget* widget, QPalette::ColorRole role)
{
    const QColor color = Theme::themeTextColor();
    // Callers run this while painting; setting the palette each time would ask for another repaint
    // without end.
    if (widget->palette().color(role) != color)
        setPaletteColor(widget, role, color);
}

void setThemeTextColor(QWidget* widget, QPalette::ColorRole role)
{
    setPaletteColor(widget, role, Theme::themeTextColor());
}

void fillWithThemeBackground(QWidget* widget)
{
    // Without this a plain child widget does not paint its own Window colour.
    widget->setAutoFillBackground(true);
    setPaletteColor(widget, QPalette::Window, Theme::themeBackgroundColor());
}

void applyThemeFieldColors(QWidget* widget)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Base, Theme::isDarkMode() ? QColor("#262B2D") : QColor(Qt::white));
    palette.setColor(QPalette::Text, defaultLabelColor());
    palette.setColor(QPalette::PlaceholderText, QColor("#8A939E"));
    widget->setPalette(palette);
}
