/*
 * Joins the process-wide audio and user defaults, held as plain pointers, with a lookup of bundled
 * mp3 files.
 */
#include "ui/sound/SoundEnvironment.h"

#include "platform/AudioPlayer.h"
#include "platform/Bundle.h"
#include "platform/UserDefaults.h"

SoundEnvironment SoundEnvironment::system()
{
    return {&platform::Audio::system(), &platform::UserDefaults::standard(),
            [](const QString& file) { return platform::Bundle::resourcePath("sounds/" + file + ".mp3"); }};
}
