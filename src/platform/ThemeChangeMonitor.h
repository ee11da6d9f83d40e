#pragma once

#include <QObject>

namespace platform {

// Posts "AppleInterfaceThemeChangedNotification" on the default notification
// centre whenever the application's palette changes (the desktop switched
// between light and dark, or the palette was replaced), while it lives.
class ThemeChangeMonitor : public QObject
{
    Q_OBJECT
public:
    explicit ThemeChangeMonitor(QObject* parent = nullptr);
    ~ThemeChangeMonitor() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace platform
