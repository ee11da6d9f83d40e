/*
 * Loads a named image for the pixel density of the widget's screen, tints it on request and
 * returns it as a pixmap.
 */
#include "ui/tasks/TaskPageImages.h"

#include "platform/Images.h"
#include "services/Theme.h"

#include <QWidget>

namespace TaskPageImages {

QPixmap pixmap(const QString& name, const QSize& size, const QWidget* widget, const std::optional<QColor>& tint)
{
    const qreal ratio = widget ? widget->devicePixelRatioF() : 1.0;
    std::optional<QImage> image = platform::Images::named(name, size, ratio);
    if (!image)
        return {};
    QPixmap result = QPixmap::fromImage(tint ? Theme::tintedImage(*image, *tint) : *image);
    // Set last, so the density holds whether or not the image was tinted.
    result.setDevicePixelRatio(ratio);
    return result;
}

} // namespace TaskPageImages
