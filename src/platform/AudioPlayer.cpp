#include "platform/AudioPlayer.h"

#include "platform/Bundle.h"
#include "platform/MediaAudio.h"

namespace platform {

Audio& Audio::system()
{
    // Kept until the process ends: its players must not outlive the application
    // object in static destruction.
    static MediaAudio* audio = new MediaAudio;
    return *audio;
}

QString Audio::soundPath(const QString& name)
{
    if (name.isEmpty() || name.contains('/') || name.contains('\\') || name.startsWith('.'))
        return {};
    for (const char* extension : {".wav", ".mp3"}) {
        const QString path = Bundle::resourcePath("sounds/" + name + extension);
        if (!path.isEmpty())
            return path;
    }
    return {};
}

} // namespace platform
