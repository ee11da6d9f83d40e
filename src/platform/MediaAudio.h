#pragma once

#include "platform/AudioPlayer.h"

#include <QLibrary>

#include <map>
#include <optional>

namespace platform {

// Players made by the media module (Qt Multimedia), which is loaded when the
// first player is made: the sound libraries stay out of the program's start.
// Without the module no player is made, and the reason says why.
class MediaAudio final : public Audio
{
public:
    explicit MediaAudio(const QString& modulePath = defaultModulePath());

    // Beside an installed program (../lib/quillmere), else in the build tree.
    static QString defaultModulePath();

    std::unique_ptr<AudioPlayer> makePlayer(const QString& filePath, QString* error) override;
    void playSound(const QString& name) override;

private:
    // The module's entry, loaded on first use; none, with the reason, when it cannot be.
    MakeMediaPlayer entry(QString* error);

    QLibrary m_module;
    std::optional<MakeMediaPlayer> m_entry; // set once loading was tried
    QString m_loadError;
    // Each named sound keeps one player, as the desktop's named sounds do.
    std::map<QString, std::unique_ptr<AudioPlayer>> m_sounds;
};

} // namespace platform
