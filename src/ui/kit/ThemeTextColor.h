#pragma once

#include <QPalette>

class QWidget;

// Gives the widget's text role the theme text colour ("#FFFFFF" dark, "#505C6C"
// light), touching the palette only when the colour changed.
void applyThemeTextColor(QWidget* widget, QPalette::ColorRole role);

// Gives a text field or text area the platform's text-field colours for the
// theme: a dark field with light text in dark mode, a white one with dark text in
// light mode, and a grey placeholder. A text colour set afterwards wins.
void applyThemeFieldColors(QWidget* widget);
