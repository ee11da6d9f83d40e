#include "services/ThemeChangeAnnouncer.h"

#include "platform/DesktopAppearance.h"
#include "platform/NotificationCenter.h"
#include "platform/ThemeChangeMonitor.h"
#include "services/NotificationNames.h"
#include "services/Theme.h"

ThemeChangeAnnouncer::ThemeChangeAnnouncer(platform::DesktopAppearance& appearance, QObject* parent)
    : QObject(parent), m_palette(new platform::ThemeChangeMonitor(this)), m_dark(Theme::isDarkMode())
{
    connect(&appearance, &platform::DesktopAppearance::colorSchemeChanged, this, &ThemeChangeAnnouncer::reconsider);
    connect(m_palette, &platform::ThemeChangeMonitor::paletteChanged, this, &ThemeChangeAnnouncer::reconsider);
}

void ThemeChangeAnnouncer::reconsider()
{
    // A desktop switch under a user default that overrides it, or a palette
    // change that keeps its darkness, changes no colour: nothing to redraw.
    const bool dark = Theme::isDarkMode();
    if (dark == m_dark)
        return;
    m_dark = dark;
    platform::NotificationCenter::defaultCenter().post(NotificationNames::appleInterfaceThemeChangedNotification);
}
