// The sound players over Qt Multimedia, built as a module of their own: Qt
// Multimedia and the sound libraries beneath it take several milliseconds to
// load, so the program loads them when it makes its first player, not at start.
#include "platform/AudioPlayer.h"

#include <QAudioOutput>
#include <QFileInfo>
#include <QMediaFormat>
#include <QMediaMetaData>
#include <QMediaPlayer>
#include <QUrl>

#include <algorithm>

namespace {

// Wraps a QMediaPlayer and its audio output. Loop count and volume are kept in fields of their
// own, so the getters return what was set in the caller's terms and not the player's.
class MediaAudioPlayer final : public platform::AudioPlayer
{
public:
    MediaAudioPlayer(const QString& path, platform::ReportLine report)
    {
        m_player.setAudioOutput(&m_output);
        m_output.setVolume(m_volume);
        m_player.setSource(QUrl::fromLocalFile(path));
        // The path and the report function are captured by value because the constructor's
        // arguments are gone when an error arrives.
        QObject::connect(&m_player, &QMediaPlayer::errorOccurred, &m_player,
                         [path, report](QMediaPlayer::Error, const QString& text) {
                             report("Audio error for " + QFileInfo(path).fileName() + ": " + text);
                         });
    }

    void setNumberOfLoops(int loops) override
    {
        m_loops = loops;
        // The argument counts repeats after the first pass, while QMediaPlayer counts passes: 0
        // becomes 1, 2 becomes 3, and any negative number means endless.
        m_player.setLoops(loops < 0 ? int(QMediaPlayer::Infinite) : loops + 1);
    }
    int numberOfLoops() const override { return m_loops; }

    void setVolume(float volume) override
    {
        m_volume = std::clamp(volume, 0.0f, 1.0f);
        m_output.setVolume(m_volume);
    }
    float volume() const override { return m_volume; }

    // The source may still be loading, so true means that no error has shown up so far, not that
    // the file can be played.
    bool prepareToPlay() override { return m_player.error() == QMediaPlayer::NoError; }
    void play() override { m_player.play(); }
    void pause() override { m_player.pause(); }
    void stop() override { m_player.stop(); }
    // The player counts in whole milliseconds: 1.5 seconds becomes 1500, and fractions of a
    // millisecond are cut off.
    void setCurrentTime(double seconds) override { m_player.setPosition(qint64(seconds * 1000)); }
    bool isPlaying() const override { return m_player.playbackState() == QMediaPlayer::PlayingState; }
    // Gives 0 until the player has learned the length of the source.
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
        // The rate is in bits per second, so 192000 reads "192 kbit/s"; a missing value converts
        // to 0 and is left out.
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

} // namespace

// C linkage keeps the exported name unmangled, so it can be looked up by name in the loaded
// module. Nothing here keeps the new player: the caller owns it.
extern "C" Q_DECL_EXPORT platform::AudioPlayer* quillmereMakeMediaPlayer(const QString& path,
                                                                          platform::ReportLine report)
{
    return new MediaAudioPlayer(path, report);
}
