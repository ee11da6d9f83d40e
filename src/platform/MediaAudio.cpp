/*
 * Plays sounds through a library that is resolved on the first request for a player whose file can
 * be read. makePlayer checks the file and then gets the factory function from entry; playSound
 * builds on makePlayer and keeps the players by name for reuse.
 */
#include "platform/MediaAudio.h"

#include "platform/Console.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace platform {

namespace {
const char* const kModuleFile = "libquillmere-media.so";
}

MediaAudio::MediaAudio(const QString& modulePath)
    : m_module(modulePath)
{
}

QString MediaAudio::defaultModulePath()
{
    const QString installed =
        QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QString("../lib/quillmere/") + kModuleFile);
    if (QFileInfo::exists(installed))
        return QDir::cleanPath(installed);
    return QStringLiteral(QUILLMERE_MODULE_BUILD_DIR "/") + kModuleFile;
}

MakeMediaPlayer MediaAudio::entry(QString* error)
{
    // The optional is filled even when resolving fails, with a null pointer inside. Later calls
    // then neither retry nor print again, but still hand out the stored reason.
    if (!m_entry) {
        m_entry = reinterpret_cast<MakeMediaPlayer>(m_module.resolve("quillmereMakeMediaPlayer"));
        if (!*m_entry) {
            m_loadError = "Sound is not available: " + m_module.errorString();
            Console::print(m_loadError);
        }
    }
    if (!*m_entry && error)
        *error = m_loadError;
    return *m_entry;
}

std::unique_ptr<AudioPlayer> MediaAudio::makePlayer(const QString& filePath, QString* error)
{
    const QFileInfo info(filePath);
    if (!info.isFile() || !info.isReadable()) {
        if (error)
            *error = "The file " + info.fileName() + " could not be opened.";
        return nullptr;
    }
    const MakeMediaPlayer make = entry(error);
    if (!make)
        return nullptr;
    return std::unique_ptr<AudioPlayer>(make(filePath, &Console::print));
}

void MediaAudio::playSound(const QString& name)
{
    auto it = m_sounds.find(name);
    if (it == m_sounds.end()) {
        auto player = makePlayer(soundPath(name), nullptr);
        if (!player)
            return;
        // Only a player that was made is stored, so a sound that failed is tried again on the next
        // call.
        it = m_sounds.emplace(name, std::move(player)).first;
    }
    AudioPlayer& player = *it->second;
    // A sound that is still playing runs on and is not restarted.
    if (player.isPlaying())
        return;
    player.setCurrentTime(0);
    player.play();
}

} // namespace platform
