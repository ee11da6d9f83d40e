#pragma once
#include <functional>
#include <thread>

namespace platform {

// Work that whatever first needs it would otherwise pay for on the main
// thread, started at launch so that it overlaps the connection to the display:
// reading the system's font configuration and its caches (paid by the first
// text laid out), and loading the secret-service library that the keychain
// opens with its first job. Waits for both on destruction.
//
// Made before the application object, so its threads touch no Qt object: the
// first thread that makes one becomes Qt's main thread for good.
class StartupWarmUp
{
public:
    // `afterWork`, where given, runs on each of the warm-up's threads once its
    // work is done (a test holds the threads there, alive, on purpose).
    explicit StartupWarmUp(const std::function<void()>& afterWork = {});
    ~StartupWarmUp();
    StartupWarmUp(const StartupWarmUp&) = delete;
    StartupWarmUp& operator=(const StartupWarmUp&) = delete;

    // Returns once the font configuration is read; call before the first font
    // is asked for, so the two readers never race.
    void waitForFonts();
    // Returns once all the work is done; call before the application object
    // goes, since it frees the font configuration the font thread reads.
    void finish();

private:
    std::thread m_fonts;
    std::thread m_libraries;
};

} // namespace platform
