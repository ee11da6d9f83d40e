#include "platform/StartupWarmUp.h"

#include <QLibrary>

#include <fontconfig/fontconfig.h>

namespace platform {

StartupWarmUp::StartupWarmUp()
    : m_fonts([] { FcInit(); })
    , m_libraries([] {
        // Stays loaded (a QLibrary does not unload when it goes); the keychain's
        // own load then finds it in the process. Missing, it is simply not there.
        QLibrary secretService(QStringLiteral("secret-1"), 0);
        secretService.load();
    })
{
}

StartupWarmUp::~StartupWarmUp()
{
    waitForFonts();
    if (m_libraries.joinable())
        m_libraries.join();
}

void StartupWarmUp::waitForFonts()
{
    if (m_fonts.joinable())
        m_fonts.join();
}

} // namespace platform
