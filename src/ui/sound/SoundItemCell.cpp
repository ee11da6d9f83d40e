/*
 * Drives a sound's grid cell: an icon that switches the sound, a volume slider under it and an
 * audio player behind them. The rest follows m_isSoundOn: configureSound reads it from the user
 * defaults, toggleSound flips and stores it, and updateSoundState brings icon, slider, player and
 * the process's list of active cells into line. configureSound must come before the cell is used,
 * since it sets the key that names the image, the sound and the stored settings. stopAllSounds
 * works over the shared list and so reaches cells of other pages too.
 */
#include "ui/sound/SoundItemCell.h"

#include "platform/AudioPlayer.h"
#include "platform/Console.h"
#include "platform/Images.h"
#include "platform/UserDefaults.h"
#include "services/SoundList.h"
#include "ui/sound/VolumeSlider.h"

#include <QPainter>

#include <algorithm>

using platform::Console::print;

namespace {

// The process's cells whose sound may be playing, each at most once. Held
// weakly: a cell that goes also leaves the list (see the destructor).
QList<QPointer<SoundItemCell>>& activeList()
{
    static QList<QPointer<SoundItemCell>> cells;
    return cells;
}

void removeFromActive(SoundItemCell* cell)
{
    activeList().removeIf([cell](const QPointer<SoundItemCell>& c) { return c.isNull() || c.data() == cell; });
}

} // namespace

SoundImageView::SoundImageView(QWidget* parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
}

void SoundImageView::setImage(const QImage& image)
{
    m_image = image;
    update();
}

void SoundImageView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!m_image.isNull()) {
        // Scaled down to fit, keeping its proportions, centred.
        const QSizeF logical = m_image.deviceIndependentSize();
        // The 1.0 keeps small images from being enlarged. A 200 by 100 image in a 100 by 100
        // widget gets scale 0.5 and is drawn 100 by 50, 25 down from the top.
        const double scale = std::min({1.0, width() / logical.width(), height() / logical.height()});
        const QSizeF drawn = logical * scale;
        const QRectF target(QPointF((width() - drawn.width()) / 2, (height() - drawn.height()) / 2), drawn);
        painter.drawImage(target, m_image);
    }
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
        // drawRect with a 1 pixel pen covers one row and column more than its size, hence the -1.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

SoundItemCell::SoundItemCell(SoundEnvironment environment, QWidget* parent)
    : QWidget(parent)
    , m_environment(std::move(environment))
    , m_soundImageView(new SoundImageView(this))
    , m_slider(new VolumeSlider(this))
{
    // The icon's switch, however it is flipped (click, Space, assistive technology).
    connect(m_soundImageView, &QAbstractButton::toggled, this, [this](bool on) {
        // The check stops a signal that only repeats the current state from flipping the sound
        // back.
        if (on != m_isSoundOn)
            toggleSound();
    });
    m_slider->resize(100, 20);
    // Set before the connect, so this start value is not stored as a volume while no key is
    // configured.
    m_slider->setDoubleValue(0.5);
    connect(m_slider, &VolumeSlider::volumeChanged, this, &SoundItemCell::sliderValueChanged);
    m_slider->setVisible(m_isSoundOn);
    resize(220, 120);
    // The resize event of a hidden widget waits until it is shown, so the first layout is made
    // here.
    layoutCell();
}

SoundItemCell::~SoundItemCell()
{
    removeFromActive(this);
}

QString SoundItemCell::soundTitle(const QString& key)
{
    // A key such as heavy_rain becomes Heavy rain. An empty key stays empty, as title[0] needs a
    // character.
    QString title = key;
    title.replace('_', ' ');
    if (!title.isEmpty())
        title[0] = title[0].toUpper();
    return title;
}

// Points the cell at a sound and takes over its stored switch and volume. The name and the slider
// are set before updateSoundState, because a sound stored as on starts there at once and
// makePlayer reads both. Without user defaults the sound is off at half volume.
void SoundItemCell::configureSound(const QString& key)
{
    // The player of an earlier configuration stops and goes with it.
    if (m_audioPlayer)
        m_audioPlayer->stop();
    m_audioPlayer.reset();
    m_imageName = key;
    const double volume = m_environment.defaults
                              ? SoundList::effectiveVolume(m_environment.defaults->doubleValue(SoundList::volumeKey(key)))
                              : 0.5;
    {
        // Showing the stored volume is not a change of it: nothing is stored or printed.
        const QSignalBlocker blocker(m_slider);
        m_slider->setDoubleValue(volume);
    }
    m_isSoundOn = m_environment.defaults && m_environment.defaults->boolValue(SoundList::isSoundOnKey(key));
    m_soundImageView->setAccessibleName(soundTitle(key));
    m_slider->setAccessibleName(soundTitle(key) + " volume");
    updateSoundState();
}

// Looks the key up in the sound list and makes a player ready to start. A step that fails prints
// its reason and returns null, which the caller must expect.
std::unique_ptr<platform::AudioPlayer> SoundItemCell::loadSoundPlayer(const QString& key,
                                                                      const SoundEnvironment& environment)
{
    const auto& list = SoundList::soundList;
    const auto sound = std::find_if(list.begin(), list.end(), [&](const SoundList::Sound& s) { return key == s.key; });
    if (sound == list.end()) {
        print("Sound item not found for image name: " + key);
        return nullptr;
    }
    const QString file = QString::fromLatin1(sound->file);
    // An empty std::function would throw when called, so it counts as a missing file.
    const QString path = environment.soundFilePath ? environment.soundFilePath(file) : QString();
    if (path.isEmpty()) {
        print("Failed to find sound file " + file + ".mp3");
        return nullptr;
    }
    if (!environment.audio) {
        print("Failed to load sound: no audio output");
        return nullptr;
    }
    QString error;
    std::unique_ptr<platform::AudioPlayer> player = environment.audio->makePlayer(path, &error);
    if (!player) {
        print("Failed to load sound: " + error);
        return nullptr;
    }
    player->setNumberOfLoops(-1);
    player->setVolume(0.5f);
    if (!player->prepareToPlay()) {
        print("Failed to prepare sound " + file + " for playback");
        return nullptr;
    }
    print("Sound " + file + " loaded successfully");
    print("Duration: " + QString::number(player->duration()) + ", Format" + ": " + player->formatDescription());
    return player;
}

void SoundItemCell::updateSoundState()
{
    const QString name = m_isSoundOn ? m_imageName + "_active" : m_imageName;
    const qreal ratio = std::max<qreal>(2.0, devicePixelRatioF());
    m_soundImageView->setImage(
        platform::Images::named(name, QSize(imageHeight, imageHeight), ratio).value_or(QImage()));
    {
        const QSignalBlocker shown(m_soundImageView); // showing the state is no switch
        m_soundImageView->setChecked(m_isSoundOn);
    }
    m_slider->setVisible(m_isSoundOn);
    if (m_isSoundOn) {
        // A load that failed is tried again at the next update with the sound on; the cell is
        // listed as active either way.
        if (!m_audioPlayer)
            makePlayer();
        if (m_audioPlayer)
            m_audioPlayer->play();
        setActive(true);
    } else {
        if (m_audioPlayer)
            m_audioPlayer->pause();
        setActive(false);
    }
}

void SoundItemCell::makePlayer()
{
    // A player, with its decoder and audio output, costs megabytes: it is made
    // only for a sound that plays, and stays for the cell's later switches.
    m_audioPlayer = loadSoundPlayer(m_imageName, m_environment);
    // loadSoundPlayer sets 0.5; the slider's value replaces it before the first play().
    if (m_audioPlayer)
        m_audioPlayer->setVolume(float(m_slider->doubleValue()));
}

void SoundItemCell::setActive(bool active)
{
    auto& cells = activeList();
    const bool present = std::any_of(cells.begin(), cells.end(), [this](const auto& c) { return c.data() == this; });
    if (active && !present)
        cells.append(QPointer<SoundItemCell>(this));
    else if (!active && present)
        removeFromActive(this);
}

void SoundItemCell::toggleSound()
{
    // A switch made here is stored, whereas stopSound clears the same flag and leaves the stored
    // one alone.
    m_isSoundOn = !m_isSoundOn;
    updateSoundState();
    if (m_environment.defaults)
        m_environment.defaults->set(SoundList::isSoundOnKey(m_imageName), m_isSoundOn);
}

void SoundItemCell::sliderValueChanged(double value)
{
    print("Slider value changed to: " + QString::number(value));
    if (m_audioPlayer)
        m_audioPlayer->setVolume(float(value));
    // Stored as rounded to float, the very number the player gets: 0.3 is kept as about
    // 0.30000001.
    if (m_environment.defaults)
        m_environment.defaults->set(SoundList::volumeKey(m_imageName), double(float(value)));
}

void SoundItemCell::stopSound()
{
    if (!m_audioPlayer) {
        print("No audio player found for " + m_imageName);
        return;
    }
    print("Stopping sound for " + m_imageName);
    m_audioPlayer->stop();
    m_audioPlayer->setCurrentTime(0);
    m_isSoundOn = false; // not stored: the sound plays again on the next visit and with the timer
    // The flag must be false before this runs, or it would start the sound again.
    updateSoundState();
    removeFromActive(this);
}

void SoundItemCell::stopAllSounds()
{
    print("Stopping all sounds...");
    print("stopAllSounds activeSoundItems count: " + QString::number(activeSoundItems().size()));
    // A copy: each stop leaves the process's list.
    const QList<QPointer<SoundItemCell>> cells = activeList();
    for (const QPointer<SoundItemCell>& cell : cells) {
        if (cell)
            cell->stopSound();
    }
}

// Gives plain pointers, valid only as long as the cells live; the caller does not own them.
QList<SoundItemCell*> SoundItemCell::activeSoundItems()
{
    QList<SoundItemCell*> cells;
    for (const QPointer<SoundItemCell>& cell : activeList()) {
        if (cell)
            cells.append(cell.data());
    }
    return cells;
}

void SoundItemCell::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutCell();
}

void SoundItemCell::layoutCell()
{
    m_soundImageView->setGeometry(0, 0, width(), imageHeight);
    const int sliderWidth = width() / 2;
    const int sliderHeight = m_slider->height();
    // At a width of 220 the slider is 110 wide and starts at x = 55, keeping the height it already
    // has.
    m_slider->setGeometry((width() - sliderWidth) / 2, imageHeight + 5, sliderWidth, sliderHeight);
}
