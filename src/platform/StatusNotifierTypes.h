#pragma once

#include <QByteArray>
#include <QDBusArgument>
#include <QImage>
#include <QList>
#include <QMetaType>
#include <QString>

namespace platform {

// The names of the StatusNotifierItem protocol on the session bus.
namespace StatusNotifier {
inline const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
inline const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");
inline const QString watcherInterface = QStringLiteral("org.kde.StatusNotifierWatcher");
inline const QString itemInterface = QStringLiteral("org.kde.StatusNotifierItem");
inline const QString itemPath = QStringLiteral("/StatusNotifierItem");
} // namespace StatusNotifier

// One picture of an icon as the protocol carries it: ARGB32 pixels in network
// byte order, row by row.
struct StatusNotifierPixmap
{
    int width = 0;
    int height = 0;
    QByteArray bytes;

    static StatusNotifierPixmap fromImage(const QImage& image);
    QImage toImage() const;
    bool operator==(const StatusNotifierPixmap&) const = default;
};
using StatusNotifierPixmaps = QList<StatusNotifierPixmap>;

// The tool tip: an icon (by name or as pictures), a title and a text.
struct StatusNotifierToolTip
{
    QString iconName;
    StatusNotifierPixmaps pixmaps;
    QString title;
    QString text;
    bool operator==(const StatusNotifierToolTip&) const = default;
};

// Makes the types known to Qt's D-Bus layer; safe to call more than once.
void registerStatusNotifierTypes();

QDBusArgument& operator<<(QDBusArgument& argument, const StatusNotifierPixmap& pixmap);
const QDBusArgument& operator>>(const QDBusArgument& argument, StatusNotifierPixmap& pixmap);
QDBusArgument& operator<<(QDBusArgument& argument, const StatusNotifierToolTip& toolTip);
const QDBusArgument& operator>>(const QDBusArgument& argument, StatusNotifierToolTip& toolTip);

} // namespace platform

Q_DECLARE_METATYPE(platform::StatusNotifierPixmap)
Q_DECLARE_METATYPE(platform::StatusNotifierToolTip)
