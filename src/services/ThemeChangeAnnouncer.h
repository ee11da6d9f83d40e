#pragma once

#include <QObject>

namespace platform {
class DesktopAppearance;
class ThemeChangeMonitor;
} // namespace platform

// Turns the platform's reports of a possible theme switch (the desktop's
// appearance setting, the application palette) into the application's
// theme-change notification, posted once each time the theme test's answer
// actually changes, while this object lives.
class ThemeChangeAnnouncer : public QObject
{
    Q_OBJECT
public:
    explicit ThemeChangeAnnouncer(platform::DesktopAppearance& appearance, QObject* parent = nullptr);

private:
    void reconsider();

    platform::ThemeChangeMonitor* m_palette;
    bool m_dark;
};
