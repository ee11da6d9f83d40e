/*
 * Runs FcInit on a thread of its own, joined by wait.
 */
#include "platform/FontConfigWarmUp.h"

#include <fontconfig/fontconfig.h>

namespace platform {

FontConfigWarmUp::FontConfigWarmUp()
    : m_thread([] { FcInit(); })
{
}

FontConfigWarmUp::~FontConfigWarmUp()
{
    wait();
}

void FontConfigWarmUp::wait()
{
    // A second call, as from the destructor, finds nothing to join.
    if (m_thread.joinable())
        m_thread.join();
}

} // namespace platform
