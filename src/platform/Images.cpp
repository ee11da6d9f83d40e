/*
 * Loads pictures by name from the bundle's images, an SVG before a PNG, at the pixel density asked
 * for. On the GUI thread named looks in the pixmap cache first; on other threads each call goes
 * through drawn and reads the file again. A failed load is not cached, so the next call tries
 * again.
 */
#include "platform/Images.h"

#include "platform/Bundle.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QSvgRenderer>
#include <QThread>

namespace platform::Images {

namespace {

std::optional<QImage> drawn(const QString& name, const QSize& size, qreal devicePixelRatio)
{
    const QString svg = Bundle::resourcePath("images/" + name + ".svg");
    if (!svg.isEmpty()) {
        QSvgRenderer renderer(svg);
        // A broken SVG ends the search; a PNG of the same name is not tried.
        if (!renderer.isValid())
            return std::nullopt;
        // Sizes are logical: 16x16 at ratio 2 gives an image of 32x32 pixels that is still laid
        // out as 16x16.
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
        // With no valid size the PNG keeps its own pixels, so one 64 wide at ratio 2 is laid out
        // 32 wide.
        if (size.isValid())
            image = image.scaled(size * devicePixelRatio, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        image.setDevicePixelRatio(devicePixelRatio);
        return image;
    }
    return std::nullopt;
}

} // namespace

std::optional<QImage> named(const QString& name, const QSize& size, qreal devicePixelRatio)
{
    if (name.isEmpty())
        return std::nullopt;
    // The rows of a list each ask for the same few pictures: each is drawn once
    // and kept in Qt's pixmap cache (which only the main thread may use).
    const auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!gui || QThread::currentThread() != gui->thread())
        return drawn(name, size, devicePixelRatio);
    // The key holds every input that changes the result, so one picture at two sizes or ratios
    // takes two entries.
    const QString key = QStringLiteral("platform-image:%1:%2x%3@%4")
                            .arg(name).arg(size.width()).arg(size.height()).arg(devicePixelRatio);
    if (QPixmap cached; QPixmapCache::find(key, &cached))
        return cached.toImage();
    std::optional<QImage> image = drawn(name, size, devicePixelRatio);
    if (image)
        QPixmapCache::insert(key, QPixmap::fromImage(*image));
    return image;
}

bool exists(const QString& name)
{
    // Looks only for the file: a damaged picture exists here, though named returns nothing for it.
    return !name.isEmpty()
        && (!Bundle::resourcePath("images/" + name + ".svg").isEmpty()
            || !Bundle::resourcePath("images/" + name + ".png").isEmpty());
}

} // namespace platform::Images
