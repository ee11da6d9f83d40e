#include "platform/Images.h"

#include "platform/Bundle.h"

#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

namespace platform::Images {

QString path(const QString& name)
{
    if (name.isEmpty() || name.contains('/') || name.contains('\\') || name.startsWith('.'))
        return {};
    for (const char* extension : {".svg", ".png"}) {
        const QString p = Bundle::resourcePath("images/" + name + extension);
        if (!p.isEmpty())
            return p;
    }
    return {};
}

std::optional<QImage> named(const QString& name, qreal devicePixelRatio)
{
    const QString file = path(name);
    if (file.isEmpty())
        return std::nullopt;
    if (file.endsWith(".svg")) {
        QSvgRenderer renderer(file);
        if (!renderer.isValid())
            return std::nullopt;
        const QSize size = renderer.defaultSize();
        QImage image(QSize(int(std::ceil(size.width() * devicePixelRatio)),
                           int(std::ceil(size.height() * devicePixelRatio))),
                     QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.render(&painter);
        painter.end();
        image.setDevicePixelRatio(devicePixelRatio);
        return image;
    }
    QImage image(file);
    if (image.isNull())
        return std::nullopt;
    return image;
}

} // namespace platform::Images
