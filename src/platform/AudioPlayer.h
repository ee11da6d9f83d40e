#pragma once

#include <QString>

#include <memory>

namespace platform {

// A player of one sound file: it can loop, has a volume from 0 to 1, and can
// play, pause, stop and go back to a position.
class AudioPlayer
{
public:
    virtual ~AudioPlayer() = default;

    // -1 loops for ever, 0 plays once.
    virtual void setNumberOfLoops(int loops) = 0;
    virtual int numberOfLoops() const = 0;
    virtual void setVolume(float volume) = 0;
    virtual float volume() const = 0;
    // Readies the player; false when the file cannot be played.
    virtual bool prepareToPlay() = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    // Stops playing (callers set the position afterwards).
    virtual void stop() = 0;
    virtual void setCurrentTime(double seconds) = 0;
    virtual bool isPlaying() const = 0;
    // Seconds; 0 while unknown.
    virtual double duration() const = 0;
    // A short description of the audio format ("audio/mpeg, 40 kbit/s").
    virtual QString formatDescription() const = 0;
};

// Makes players for sound files and plays the program's short sounds by name.
class Audio
{
public:
    virtual ~Audio() = default;

    // Qt Multimedia, loaded with the first player; without an audio device the
    // players play into nothing.
    static Audio& system();

    // A player of the file; none, with the reason in `error`, when it cannot be made.
    virtual std::unique_ptr<AudioPlayer> makePlayer(const QString& filePath, QString* error) = 0;
    // Plays the bundle's sound of that name ("Alarm_1", "clocktick") from the
    // sound folder; a name that is not found plays nothing and reports nothing.
    // A sound that is still playing is not started again.
    virtual void playSound(const QString& name) = 0;

    // The bundle's file of a named sound, or empty when there is none.
    static QString soundPath(const QString& name);
};

// How the media module reports a line (its players' errors) to the program.
using ReportLine = void (*)(const QString& line);
// The media module's entry, "quillmereMakeMediaPlayer": a player of a file
// already found readable.
using MakeMediaPlayer = AudioPlayer* (*)(const QString& path, ReportLine report);

} // namespace platform
