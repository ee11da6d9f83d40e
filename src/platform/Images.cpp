#include "platform/Images.h"

#include "platform/Bundle.h"

#include <QPainter>
#include <QSvgRenderer>

namespace platform::Images {

std::optional<QImage> named(const QString& name, const QSize& size, qreal devicePixelRatio)
{
    if (name.isEmpty())
        return std::nullopt;
    const QString svg = Bundle::resourcePath("images/" + name + ".svg");
    if (!svg.isEmpty()) {
        QSvgRenderer renderer(svg);
        if (!renderer.isValid())
            return std::nullopt;
        const QSize logical = size.isValid() ? size : renderer.defaultSize();
        QImage image(logical * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.render(&painter);
        painter.end();
        image.setDevicePixelRatio(devicePixelRatio);
        return image;
    }
    const QString png = Bundle::resourcePath("images/" + name + ".png");
    if (!png.isEmpty()) {
        QImage image(png);
        if (image.isNull())
            return std::nullopt;
        if (size.isValid())
            image = image.scaled(size * devicePixelRatio, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        image.setDevicePixelRatio(devicePixelRatio);
        return image;
    }
    return std::nullopt;
}

bool exists(const QString& name)
{
    return !name.isEmpty()
        && (!Bundle::resourcePath("images/" + name + ".svg").isEmpty()
            || !Bundle::resourcePath("images/" + name + ".png").isEmpty());
}

} // namespace platform::Images
