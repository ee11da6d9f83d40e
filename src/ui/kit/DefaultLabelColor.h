#pragma once

#include <QColor>

class QLabel;

// The desktop's ordinary label text colour: near-black, or near-white in dark
// mode (chosen when called).
QColor defaultLabelColor();
// A plain, non-editable label in that colour, showing its text as plain text.
void applyDefaultLabelStyle(QLabel* label);
