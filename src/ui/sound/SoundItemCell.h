#pragma once

#include "ui/sound/SoundEnvironment.h"

#include <QAbstractButton>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <memory>

class VolumeSlider;

namespace platform {
class AudioPlayer;
}

// The clickable icon of a sound.
class SoundImageView : public QAbstractButton
{
    Q_OBJECT
public:
    explicit SoundImageView(QWidget* parent = nullptr);
    void setImage(const QImage& image);
    const QImage& image() const { return m_image; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
};

// One sound of the Sound page: its icon switches it on and off, and a slider
// below sets its volume while it is on. The cell plays with its own player,
// made when its sound is first switched on.
class SoundItemCell : public QWidget
{
    Q_OBJECT
public:
    static constexpr int imageHeight = 80;

    explicit SoundItemCell(SoundEnvironment environment, QWidget* parent = nullptr);
    ~SoundItemCell() override;

    SoundImageView* soundImageView() const { return m_soundImageView; }
    VolumeSlider* slider() const { return m_slider; }
    bool isSoundOn() const { return m_isSoundOn; }
    const QString& imageName() const { return m_imageName; }
    platform::AudioPlayer* audioPlayer() const { return m_audioPlayer.get(); }

    // Shows the sound of that key with its stored switch and volume; a sound
    // that is on starts playing.
    void configureSound(const QString& key);
    void sliderValueChanged(double value);
    // A click on the icon: switches the sound and stores the switch.
    void toggleSound();
    void updateSoundState();
    // Stops and rewinds the sound without storing the switch.
    void stopSound();

    // Stops every cell whose sound may be playing.
    static void stopAllSounds();
    // The cells whose sound may be playing (cells that are gone leave it).
    static QList<SoundItemCell*> activeSoundItems();
    static std::unique_ptr<platform::AudioPlayer> loadSoundPlayer(const QString& key,
                                                                  const SoundEnvironment& environment);

    // The readable name of a sound key ("water_drops": "Water drops").
    static QString soundTitle(const QString& key);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutCell();
    void makePlayer();
    void setActive(bool active);

    SoundEnvironment m_environment;
    SoundImageView* m_soundImageView;
    VolumeSlider* m_slider;
    bool m_isSoundOn = false;
    QString m_imageName;
    std::unique_ptr<platform::AudioPlayer> m_audioPlayer;
};
