#include "platform/StartupWarmUp.h"

#include <fontconfig/fontconfig.h>

#include <dlfcn.h>

namespace platform {

StartupWarmUp::StartupWarmUp(const std::function<void()>& afterWork)
    : m_fonts([afterWork] {
        FcInit();
        if (afterWork)
            afterWork();
    })
    , m_libraries([afterWork] {
        // The name and flags the keychain's own load uses, so that its load finds
        // this one in the process. The handle is never closed: the library stays
        // loaded. Missing, it is simply not there.
        dlopen("libsecret-1.so.0", RTLD_LAZY);
        if (afterWork)
            afterWork();
    })
{
}

StartupWarmUp::~StartupWarmUp()
{
    finish();
}

void StartupWarmUp::waitForFonts()
{
    if (m_fonts.joinable())
        m_fonts.join();
}

void StartupWarmUp::finish()
{
    waitForFonts();
    if (m_libraries.joinable())
        m_libraries.join();
}

} // namespace platform
