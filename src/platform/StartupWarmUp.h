#pragma once
#include <thread>

namespace platform {

// Work that whatever first needs it would otherwise pay for on the main
// thread, started at launch so that it overlaps the connection to the display:
// reading the system's font configuration and its caches (paid by the first
// text laid out), and loading the secret-service library that the keychain
// opens with its first job. Waits for both on destruction.
class StartupWarmUp
{
public:
    StartupWarmUp();
    ~StartupWarmUp();
    StartupWarmUp(const StartupWarmUp&) = delete;
    StartupWarmUp& operator=(const StartupWarmUp&) = delete;

    // Returns once the font configuration is read; call before the first font
    // is asked for, so the two readers never race.
    void waitForFonts();

private:
    std::thread m_fonts;
    std::thread m_libraries;
};

} // namespace platform
