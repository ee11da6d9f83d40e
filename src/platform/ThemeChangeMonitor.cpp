#include "platform/ThemeChangeMonitor.h"

#include <QCoreApplication>
#include <QEvent>

namespace platform {

ThemeChangeMonitor::ThemeChangeMonitor(QObject* parent) : QObject(parent)
{
    if (auto* app = QCoreApplication::instance())
        app->installEventFilter(this);
}

ThemeChangeMonitor::~ThemeChangeMonitor()
{
    if (auto* app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

bool ThemeChangeMonitor::eventFilter(QObject* watched, QEvent* event)
{
    // The application object gets one palette change per switch; windows and
    // widgets get their own copies, which are not counted again.
    if (event->type() == QEvent::ApplicationPaletteChange && watched == QCoreApplication::instance())
        emit paletteChanged();
    return false;
}

} // namespace platform
