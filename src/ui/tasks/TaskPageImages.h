#pragma once

#include <QColor>
#include <QPixmap>
#include <QSize>
#include <QString>

#include <optional>

class QWidget;

// Bundle images for the Tasks page's controls, drawn for the widget's screen.
namespace TaskPageImages {

// The image at that size, or an empty pixmap when the bundle lacks it.
QPixmap pixmap(const QString& name, const QSize& size, const QWidget* widget,
               const std::optional<QColor>& tint = std::nullopt);

} // namespace TaskPageImages
