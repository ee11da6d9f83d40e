#pragma once

#include <QPalette>

class QWidget;

// Gives the widget's text role the theme text colour ("#FFFFFF" dark, "#505C6C"
// light), touching the palette only when the colour changed.
void applyThemeTextColor(QWidget* widget, QPalette::ColorRole role);
