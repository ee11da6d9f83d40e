#pragma once
#include <thread>

namespace platform {

// Reading the system's font configuration and its caches takes several
// milliseconds, paid by whatever lays out text first. Started in the
// background at launch, it overlaps the connection to the display instead of
// delaying the first window. Waits for the reading on destruction.
class FontConfigWarmUp
{
public:
    FontConfigWarmUp();
    ~FontConfigWarmUp();
    FontConfigWarmUp(const FontConfigWarmUp&) = delete;
    FontConfigWarmUp& operator=(const FontConfigWarmUp&) = delete;

    // Returns once the configuration is read; call before the first font is
    // asked for, so the two readers never race.
    void wait();

private:
    std::thread m_thread;
};

} // namespace platform
