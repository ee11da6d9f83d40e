#include "platform/AudioPlayer.h"

#include "platform/Bundle.h"
#include "platform/Console.h"

#include <QAudioOutput>
#include <QFileInfo>
#include <QMediaFormat>
#include <QMediaMetaData>
#include <QMediaPlayer>
#include <QUrl>

#include <map>

namespace platform {

namespace {

class MediaAudioPlayer final : public AudioPlayer
{
public:
    explicit MediaAudioPlayer(const QString& path)
    {
        m_player.setAudioOutput(&m_output);
        m_output.setVolume(m_volume);
        m_player.setSource(QUrl::fromLocalFile(path));
        QObject::connect(&m_player, &QMediaPlayer::errorOccurred, &m_player,
                         [path](QMediaPlayer::Error, const QString& text) {
                             Console::print("Audio error for " + QFileInfo(path).fileName() + ": " + text);
                         });
    }

    void setNumberOfLoops(int loops) override
    {
        m_loops = loops;
        m_player.setLoops(loops < 0 ? int(QMediaPlayer::Infinite) : loops + 1);
    }
    int numberOfLoops() const override { return m_loops; }

    void setVolume(float volume) override
    {
        m_volume = std::clamp(volume, 0.0f, 1.0f);
        m_output.setVolume(m_volume);
    }
    float volume() const override { return m_volume; }

    bool prepareToPlay() override { return m_player.error() == QMediaPlayer::NoError; }
    void play() override { m_player.play(); }
    void pause() override { m_player.pause(); }
    void stop() override { m_player.stop(); }
    void setCurrentTime(double seconds) override { m_player.setPosition(qint64(seconds * 1000)); }
    bool isPlaying() const override { return m_player.playbackState() == QMediaPlayer::PlayingState; }
    double duration() const override { return double(m_player.duration()) / 1000.0; }

    QString formatDescription() const override
    {
        const QMediaMetaData meta = m_player.metaData();
        QStringList parts;
        const QVariant format = meta.value(QMediaMetaData::FileFormat);
        if (format.isValid())
            parts << QMediaFormat::fileFormatName(format.value<QMediaFormat::FileFormat>());
        const QVariant codec = meta.value(QMediaMetaData::AudioCodec);
        if (codec.isValid())
            parts << QMediaFormat::audioCodecName(codec.value<QMediaFormat::AudioCodec>());
        const int bitRate = meta.value(QMediaMetaData::AudioBitRate).toInt();
        if (bitRate > 0)
            parts << QString("%1 kbit/s").arg(bitRate / 1000);
        return parts.isEmpty() ? QStringLiteral("unknown") : parts.join(", ");
    }

private:
    QMediaPlayer m_player;
    QAudioOutput m_output;
    float m_volume = 1.0f;
    int m_loops = 0;
};

class MediaAudio final : public Audio
{
public:
    std::unique_ptr<AudioPlayer> makePlayer(const QString& filePath, QString* error) override
    {
        const QFileInfo info(filePath);
        if (!info.isFile() || !info.isReadable()) {
            if (error)
                *error = "The file " + info.fileName() + " could not be opened.";
            return nullptr;
        }
        return std::make_unique<MediaAudioPlayer>(filePath);
    }

    void playSound(const QString& name) override
    {
        auto it = m_sounds.find(name);
        if (it == m_sounds.end()) {
            const QString path = soundPath(name);
            if (path.isEmpty())
                return;
            it = m_sounds.emplace(name, std::make_unique<MediaAudioPlayer>(path)).first;
        }
        AudioPlayer& player = *it->second;
        if (player.isPlaying())
            return;
        player.setCurrentTime(0);
        player.play();
    }

private:
    // Each named sound keeps one player, as the desktop's named sounds do.
    std::map<QString, std::unique_ptr<AudioPlayer>> m_sounds;
};

} // namespace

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
