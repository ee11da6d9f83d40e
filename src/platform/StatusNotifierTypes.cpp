/*
 * Converts icons between QImage and the byte form that travels on the bus, and tells Qt's D-Bus
 * layer how to stream pixmaps and tool tips. The stream operators come in pairs that must write
 * and read the fields in the same order, since that order fixes the D-Bus signature. The types
 * have to be registered before such values are sent or received as variants or properties.
 */
#include "platform/StatusNotifierTypes.h"

#include <QDBusMetaType>
#include <QtEndian>

namespace platform {

StatusNotifierPixmap StatusNotifierPixmap::fromImage(const QImage& image)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    StatusNotifierPixmap pixmap;
    pixmap.width = argb.width();
    pixmap.height = argb.height();
    // The width is widened first so that the product is not computed in int. A 22x22 icon takes
    // 1936 bytes.
    pixmap.bytes.resize(qsizetype(argb.width()) * argb.height() * 4);
    auto* out = reinterpret_cast<quint32*>(pixmap.bytes.data());
    for (int y = 0; y < argb.height(); ++y) {
        // A pixel 0xAARRGGBB goes out as the bytes A, R, G, B whatever the byte order of the host.
        const auto* row = reinterpret_cast<const quint32*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x)
            *out++ = qToBigEndian(row[x]);
    }
    return pixmap;
}

QImage StatusNotifierPixmap::toImage() const
{
    // The loop below reads exactly width * height pixels, so any other byte count would run past
    // the data or leave some over. A 16x16 picture must bring 1024 bytes; a mismatch gives a null
    // image.
    if (width <= 0 || height <= 0 || bytes.size() != qsizetype(width) * height * 4)
        return {};
    QImage image(width, height, QImage::Format_ARGB32);
    const auto* in = reinterpret_cast<const quint32*>(bytes.constData());
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            row[x] = qFromBigEndian(*in++);
    }
    return image;
}

void registerStatusNotifierTypes()
{
    // The static's initialiser runs once, so later calls do nothing.
    static const bool registered = [] {
        qDBusRegisterMetaType<StatusNotifierPixmap>();
        qDBusRegisterMetaType<StatusNotifierPixmaps>();
        qDBusRegisterMetaType<StatusNotifierToolTip>();
        return true;
    }();
    Q_UNUSED(registered);
}

QDBusArgument& operator<<(QDBusArgument& argument, const StatusNotifierPixmap& pixmap)
{
    argument.beginStructure();
    // Gives the signature (iiay).
    argument << pixmap.width << pixmap.height << pixmap.bytes;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, StatusNotifierPixmap& pixmap)
{
    argument.beginStructure();
    argument >> pixmap.width >> pixmap.height >> pixmap.bytes;
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const StatusNotifierToolTip& toolTip)
{
    argument.beginStructure();
    // Gives (sa(iiay)ss); the list of pictures goes through the pixmap operator above.
    argument << toolTip.iconName << toolTip.pixmaps << toolTip.title << toolTip.text;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, StatusNotifierToolTip& toolTip)
{
    argument.beginStructure();
    argument >> toolTip.iconName >> toolTip.pixmaps >> toolTip.title >> toolTip.text;
    argument.endStructure();
    return argument;
}

} // namespace platform
