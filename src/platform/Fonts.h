#pragma once

#include <QFont>
#include <QString>

#include <optional>

namespace platform {

// Fonts by family name. Sizes are in points of the interface, which are logical
// pixels here, so text keeps its proportions to the layout's point offsets.
namespace Fonts {

// The font of that family (or of the family it is substituted by), or of a
// "Family-Style" name such as "SegoeUI-Light", when installed.
std::optional<QFont> named(const QString& name, double points);
// The named font, else the system font of the same size.
QFont namedOrSystem(const QString& family, double points);
QFont system(double points, bool bold = false);

} // namespace Fonts
} // namespace platform
