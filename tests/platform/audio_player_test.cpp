/*
 * Checks that sound names lead to bundled files, that those files have the expected format, and
 * that players behave with and without the media module. The format tests read raw header bytes,
 * so no decoder or sound card is needed. The player tests go through makePlayer, which gives
 * either a player or nullptr with an error text, and through playSound, which reports nothing back
 * to its caller. Event processing in between gives playback a chance to run.
 */
#include "platform/AudioPlayer.h"

#include "platform/Bundle.h"
#include "platform/Console.h"
#include "platform/MediaAudio.h"
#include "services/SoundList.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QtEndian>
#include <gtest/gtest.h>

namespace {

TEST(AudioSounds, NamedSoundsComeFromTheBundlesSoundFolder)
{
    EXPECT_TRUE(platform::Audio::soundPath("Alarm_1").endsWith("/sounds/Alarm_1.wav"));
    EXPECT_TRUE(platform::Audio::soundPath("clocktick").endsWith("/sounds/clocktick.wav"));
    // An empty name, an unknown one, one that climbs out of the folder, an absolute path and a
    // hidden file must all give an empty path, even where such a file exists on disk.
    for (const QString name : {"", "nothing_here", "../sounds/Alarm_1", "/etc/passwd", ".hidden"})
        EXPECT_TRUE(platform::Audio::soundPath(name).isEmpty()) << name.toStdString();
}

// The generated files are what their names say: short 16-bit PCM sounds and MP3 loops.
TEST(AudioSounds, TheBundledSoundFilesAreWellFormed)
{
    for (const auto& [name, minSeconds, maxSeconds] :
         {std::tuple{"Alarm_1", 1.0, 3.0}, std::tuple{"clocktick", 0.02, 0.2}}) {
        QFile file(platform::Audio::soundPath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name;
        const QByteArray data = file.readAll();
        // The fixed offsets below hold for the plain 44-byte WAV header, with the format block
        // first and the sample data right behind it. The size check keeps the reads inside the
        // buffer.
        ASSERT_GT(data.size(), 44);
        EXPECT_EQ(data.left(4), "RIFF");
        EXPECT_EQ(data.mid(8, 4), "WAVE");
        const auto u16 = [&](int at) { return qFromLittleEndian<quint16>(data.constData() + at); };
        const auto u32 = [&](int at) { return qFromLittleEndian<quint32>(data.constData() + at); };
        EXPECT_EQ(u16(20), 1);  // PCM
        EXPECT_EQ(u16(22), 1);  // mono
        EXPECT_EQ(u16(34), 16); // bits
        // Length of the sample data divided by bytes per second, where a mono 16-bit sample takes
        // 2 bytes: 88200 bytes at 44100 Hz are 88200 / (44100 * 2) = 1 second.
        const double seconds = double(u32(40)) / (u32(24) * 2);
        EXPECT_GE(seconds, minSeconds) << name;
        EXPECT_LE(seconds, maxSeconds) << name;
    }
    for (const auto& sound : SoundList::soundList) {
        QFile file(platform::Bundle::resourcePath(QString("sounds/%1.mp3").arg(sound.file)));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << sound.file;
        const QByteArray head = file.read(4);
        const bool id3 = head.startsWith("ID3");
        // An MP3 without an ID3 tag starts with a frame header, whose first eleven bits are set.
        // For the bytes FF FB, FB & E0 gives E0, so they pass. The casts matter because char may
        // be signed, and FF would then compare as -1.
        const bool frame = head.size() >= 2 && quint8(head[0]) == 0xFF && (quint8(head[1]) & 0xE0) == 0xE0;
        EXPECT_TRUE(id3 || frame) << sound.file;
        EXPECT_GT(file.size(), 10000);
    }
}

TEST(AudioPlayers, PlayersAreMadeForFilesThatExist)
{
    auto& audio = platform::Audio::system();
    QString error;
    EXPECT_EQ(audio.makePlayer("/nonexistent/Rain.mp3", &error), nullptr);
    // The message names the file only, without its folder.
    EXPECT_EQ(error, "The file Rain.mp3 could not be opened.");

    auto player = audio.makePlayer(platform::Bundle::resourcePath("sounds/Rain.mp3"), &error);
    ASSERT_NE(player, nullptr);
    player->setNumberOfLoops(-1);
    EXPECT_EQ(player->numberOfLoops(), -1);
    // Volumes above 1 are cut to 1.
    player->setVolume(1.7f);
    EXPECT_FLOAT_EQ(player->volume(), 1.0f);
    player->setVolume(0.3f);
    EXPECT_FLOAT_EQ(player->volume(), 0.3f);
    EXPECT_TRUE(player->prepareToPlay());

    // Without a sound card playing goes into nothing; it must neither fail nor block.
    player->play();
    audio.playSound("Alarm_1");
    audio.playSound("no_such_sound");
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    player->pause();
    player->stop();
    player->setCurrentTime(0);
    EXPECT_FALSE(player->isPlaying());
}

// The players live in a module loaded with the first one; when it cannot be
// loaded, sound is off with one line that says why, and nothing fails.
TEST(AudioPlayers, WithoutTheMediaModuleSoundIsOffAndSaysWhy)
{
    // The capture starts before the audio object is made, so a line written at any point of its
    // life is counted.
    platform::Console::Capture lines;
    platform::MediaAudio audio("/nonexistent/libquillmere-media.so");
    QString error;
    EXPECT_EQ(audio.makePlayer(platform::Bundle::resourcePath("sounds/Rain.mp3"), &error), nullptr);
    EXPECT_TRUE(error.startsWith("Sound is not available: ")) << error.toStdString();
    audio.playSound("Alarm_1");
    // A missing file is still reported as such, and this error replaces the earlier one about the
    // module.
    EXPECT_EQ(audio.makePlayer("/nonexistent/Rain.mp3", &error), nullptr);
    EXPECT_EQ(error, "The file Rain.mp3 could not be opened.");
    // Two calls of makePlayer and one of playSound were made, yet the reason is printed once.
    EXPECT_EQ(lines.lines().filter("Sound is not available").size(), 1);
}

} // namespace
