#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <optional>

namespace platform {

// Images of the bundle by name: "images/<name>.svg" drawn at the size asked for
// (times the device pixel ratio), else "images/<name>.png".
namespace Images {

std::optional<QImage> named(const QString& name, const QSize& size, qreal devicePixelRatio = 1.0);
bool exists(const QString& name);

} // namespace Images
} // namespace platform
