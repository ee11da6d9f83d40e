#pragma once

// The theme's colours put into a widget's palette.

#include <QPalette>

class QWidget;

// Gives the widget's text role the theme text colour ("#FFFFFF" dark, "#505C6C"
// light), touching the palette only when the colour changed: for controls that
// follow the theme at every draw.
void applyThemeTextColor(QWidget* widget, QPalette::ColorRole role);

// Sets the widget's text role to the theme text colour once, when a view is built.
void setThemeTextColor(QWidget* widget, QPalette::ColorRole role = QPalette::WindowText);

// Fills the widget's own background with the theme background colour ("#1C2021"
// dark, "#F5F7F8" light), chosen once: the panes that are not main pages.
void fillWithThemeBackground(QWidget* widget);

// Gives a text field or text area the platform's text-field colours for the
// theme: a dark field with light text in dark mode, a white one with dark text in
// light mode, and a grey placeholder. A text colour set afterwards wins.
void applyThemeFieldColors(QWidget* widget);
