#pragma once

#include <QString>

#include <functional>

namespace platform {
class Audio;
class UserDefaults;
} // namespace platform

// What the Sound page plays with: players for sound files, the user defaults that
// keep the switches and volumes, and where a sound's file lies.
struct SoundEnvironment
{
    platform::Audio* audio = nullptr;
    platform::UserDefaults* defaults = nullptr;
    // The path of "<file>.mp3" among the bundle's sounds; empty when it is missing.
    std::function<QString(const QString& file)> soundFilePath;

    // The program's own: the system's audio, the standard defaults, the bundle.
    static SoundEnvironment system();
};
