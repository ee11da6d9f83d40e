#pragma once

#include <QImage>
#include <QString>

#include <optional>

namespace platform {

// Images of the bundle by name: "images/<name>.svg" or "images/<name>.png".
namespace Images {

// The file of the named image, or empty when the bundle has none.
QString path(const QString& name);
// The image at its own size in points, drawn for the given pixel ratio;
// nothing when it is missing or unreadable.
std::optional<QImage> named(const QString& name, qreal devicePixelRatio = 1.0);

} // namespace Images
} // namespace platform
