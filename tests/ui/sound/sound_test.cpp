/*
 * Drives the sound page and its cells by clicks, stored settings and page changes, and checks what
 * plays, what is stored and what is logged. The fixture hands each page an environment made of
 * fake audio, test defaults and a file lookup, so a test can set defaults before opening a page
 * and read players back by file name. Cells also share one static list of active sounds, which
 * outlives a page; that is why teardown and several tests care about when a page goes. The sidebar
 * tests run the page inside a main window, and the last test swaps the fakes for real players.
 */
#include "ui/sound/SoundViewController.h"

#include "app/ContentManagerViewController.h"
#include "app/MainWindow.h"
#include "app/SidebarViewController.h"
#include "platform/AudioPlayer.h"
#include "platform/Bundle.h"
#include "platform/Console.h"
#include "platform/Storyboard.h"
#include "services/SoundList.h"
#include "services/TimerEngineFixture.h"
#include "support/AccessibilityChecks.h"
#include "support/WidgetChecks.h"
#include "ui/sound/CustomSliderCell.h"
#include "ui/sound/SoundItemCell.h"
#include "ui/sound/VolumeSlider.h"

#include <QMouseEvent>
#include <QPainter>

namespace {

// The page with the engine's fixture: the same fake audio and user defaults.
class SoundPageTest : public TimerEngineTest
{
protected:
    // The order matters: the page and its cells go first, then whatever is left in the shared list
    // is stopped, and only then does the base fixture take down the audio and defaults that the
    // cells were given.
    void TearDown() override
    {
        page.reset();
        SoundItemCell::stopAllSounds();
        TimerEngineTest::TearDown();
    }

    SoundEnvironment environment()
    {
        // The lookup reads missingFiles when it is called, so a test can add a name up to the
        // moment a player would be made. An empty path stands for a file that is not found;
        // otherwise "Rain" gives "/sounds/Rain.mp3".
        return {&audio, defaults.get(), [this](const QString& file) {
                    return missingFiles.contains(file) ? QString() : "/sounds/" + file + ".mp3";
                }};
    }
    SoundViewController& open(int width = 500, int height = 640)
    {
        // The new page is built before the assignment destroys the old one. A test that needs the
        // old cells gone first has to call page.reset() itself.
        page = std::make_unique<SoundViewController>(environment());
        page->resize(width, height);
        page->show();
        testsupport::processEventsFor(5);
        return *page;
    }
    // Finds a cell by its image name, such as "rain", and not by its file name. An unknown key
    // gives nullptr, and most callers use the result unchecked, so the key must be one the page
    // shows.
    SoundItemCell* cell(const QString& key) const
    {
        for (SoundItemCell* c : page->soundItemCells()) {
            if (c->imageName() == key)
                return c;
        }
        return nullptr;
    }
    std::shared_ptr<PlayerState> playerOf(const QString& file) const { return audio.player(file); }
    // The sidebar's pages: the Sound page of this fixture, plain pages for the others.
    platform::Storyboard& storyboardWithSoundPage()
    {
        storyboard = std::make_unique<platform::Storyboard>("Main");
        for (const auto& row : SidebarViewController::sidebarButtonViewIDs()) {
            const QString id = row.mainViewStoryboardID;
            // The id is captured by value, as the factory runs long after this loop turn has
            // ended. A page made here belongs to the window and not to the fixture's page member,
            // so cell() cannot be used on it.
            storyboard->registerController(id, [this, id]() -> std::unique_ptr<QWidget> {
                if (id == "SoundStoryboardID")
                    return std::make_unique<SoundViewController>(environment());
                auto plain = std::make_unique<QWidget>();
                plain->setObjectName(id);
                return plain;
            });
        }
        // Starting on another page means that no Sound page exists until a test chooses it.
        storyboard->setInitialControllerIdentifier("TaskStoryboardID");
        return *storyboard;
    }

    QStringList missingFiles;
    std::unique_ptr<platform::Storyboard> storyboard;
    std::unique_ptr<SoundViewController> page;
};

TEST_F(SoundPageTest, SevenCellsInTwoColumnsOf220By120OnAWhitePage)
{
    open(500, 700);
    ASSERT_EQ(page->soundItemCells().size(), 7);
    QStringList keys;
    for (int i = 0; i < 7; ++i) {
        const SoundItemCell* c = page->soundItemCells()[i];
        keys << c->imageName();
        // Cells step by their size plus a gap of 20: 220 + 20 across and 120 + 20 down. Cell 3,
        // for example, is in column 1 and row 1, at (260, 160).
        EXPECT_EQ(c->geometry(), QRect(20 + (i % 2) * 240, 20 + (i / 2) * 140, 220, 120)) << i;
        EXPECT_EQ(c->soundImageView()->geometry(), QRect(0, 0, 220, 80));
        // The slider is centred under the icon: (220 - 110) / 2 = 55.
        EXPECT_EQ(c->slider()->geometry(), QRect(55, 85, 110, 20));
    }
    EXPECT_EQ(keys, (QStringList{"water_drops", "forest", "leaves", "wind", "sea", "rain", "thunder"}));
    // Two columns share what three gaps of 20 leave: (900 - 60) / 2 = 420, as (500 - 60) / 2 = 220
    // above. The height stays the same.
    EXPECT_EQ(SoundViewController::itemSize(900), QSize(420, 120));
}

TEST_F(SoundPageTest, StoredSwitchesAndVolumesAreShownAndPlayAtOnce)
{
    // Volume as stored -> as played: none, 0 and no number play at one half, above 1 at full.
    defaults->set("isSoundOn_rain", true);
    defaults->set("volume_rain", 0.3);
    defaults->set("isSoundOn_sea", true);
    defaults->set("volume_sea", 0.0);
    // Wind and leaves get a volume but no switch, so they stay silent and only their sliders show
    // how an odd value is read.
    defaults->set("volume_wind", 2.5);
    defaults->set("volume_leaves", "loud");
    open();
    const std::pair<const char*, double> volumes[] = {
        {"rain", 0.3}, {"sea", 0.5}, {"wind", 1.0}, {"leaves", 0.5}, {"forest", 0.5},
    };
    for (const auto& [key, volume] : volumes)
        EXPECT_NEAR(cell(key)->slider()->doubleValue(), volume, 1e-3) << key;
    EXPECT_NEAR(cell("rain")->audioPlayer()->volume(), 0.3, 1e-3);
    EXPECT_NEAR(cell("sea")->audioPlayer()->volume(), 0.5, 1e-3);
    EXPECT_TRUE(playerOf("Rain")->playing);
    EXPECT_EQ(playerOf("Rain")->loops, -1);
    EXPECT_TRUE(playerOf("Sea")->playing);
    // Players are made for the sounds that play, and for no other.
    EXPECT_EQ(audio.players.size(), 2u);
    EXPECT_EQ(cell("forest")->audioPlayer(), nullptr);
    EXPECT_TRUE(cell("rain")->slider()->isVisible());
    EXPECT_FALSE(cell("forest")->slider()->isVisible());
    // The list follows the order of the cells on the page, sea before rain, and not the order in
    // which the settings were stored.
    EXPECT_EQ(SoundItemCell::activeSoundItems(), (QList<SoundItemCell*>{cell("sea"), cell("rain")}));
    // Showing a stored volume stores nothing.
    EXPECT_EQ(defaults->object("volume_forest"), QVariant());
}

TEST_F(SoundPageTest, ClicksSwitchAndStoreAndTheSliderStoresTheVolume)
{
    open();
    SoundItemCell* forest = cell("forest");
    forest->slider()->setDoubleValue(0.4); // set while off: the player made later takes it
    platform::Console::Capture lines;
    forest->soundImageView()->click();
    EXPECT_FLOAT_EQ(playerOf("Forest")->volume, 0.4f);
    EXPECT_TRUE(forest->isSoundOn());
    EXPECT_TRUE(defaults->boolValue("isSoundOn_forest"));
    EXPECT_TRUE(playerOf("Forest")->playing);
    EXPECT_TRUE(forest->slider()->isVisible());
    EXPECT_TRUE(forest->soundImageView()->isChecked());
    EXPECT_EQ(forest->soundImageView()->accessibleName(), "Forest");

    forest->slider()->setDoubleValue(0.25);
    EXPECT_TRUE(lines.lines().contains("Slider value changed to: 0.25"));
    EXPECT_FLOAT_EQ(playerOf("Forest")->volume, 0.25f);
    EXPECT_NEAR(defaults->doubleValue("volume_forest"), 0.25, 1e-6);

    forest->soundImageView()->click();
    EXPECT_FALSE(defaults->boolValue("isSoundOn_forest"));
    EXPECT_FALSE(playerOf("Forest")->playing);
    EXPECT_FALSE(forest->slider()->isVisible());
    EXPECT_TRUE(SoundItemCell::activeSoundItems().isEmpty());
    // Switched on again, the cell plays with the player it made first.
    forest->soundImageView()->click();
    EXPECT_TRUE(playerOf("Forest")->playing);
    // Still one player after off and on again, so the cell keeps its player when it is switched
    // off.
    EXPECT_EQ(audio.players.size(), 1u);
    forest->soundImageView()->click();

    // Read back by the next page.
    forest->soundImageView()->click();
    // Destroys the old page before open() builds the next, so the new cells start from the stored
    // values with no old cell still alive.
    page.reset();
    open();
    EXPECT_TRUE(cell("forest")->isSoundOn());
    EXPECT_NEAR(cell("forest")->slider()->doubleValue(), 0.25, 1e-3);
}

TEST_F(SoundPageTest, EveryWayOfSwitchingASoundPlaysAndStoresIt)
{
    open();
    // One page serves all the ways of acting. Each round switches rain on and then off again, so
    // the next way starts from the same silent state.
    for (const testsupport::Way way : testsupport::allWays) {
        SCOPED_TRACE(testsupport::wayName(way));
        SoundItemCell* rain = cell("rain");
        ASSERT_TRUE(testsupport::actOn(rain->soundImageView(), way));
        EXPECT_TRUE(rain->isSoundOn());
        EXPECT_TRUE(rain->soundImageView()->isChecked());
        EXPECT_TRUE(defaults->boolValue("isSoundOn_rain"));
        // Asserted because the next line dereferences it; the first round is the one that makes
        // the player.
        ASSERT_NE(playerOf("Rain"), nullptr);
        EXPECT_TRUE(playerOf("Rain")->playing);
        ASSERT_TRUE(testsupport::actOn(rain->soundImageView(), way));
        EXPECT_FALSE(rain->isSoundOn());
        EXPECT_FALSE(rain->soundImageView()->isChecked());
        EXPECT_FALSE(defaults->boolValue("isSoundOn_rain"));
        EXPECT_FALSE(playerOf("Rain")->playing);
    }
}

TEST_F(SoundPageTest, LeavingThePageStopsBothSoundsAndTheNextStartPlaysThemWithTheTimer)
{
    open();
    cell("rain")->soundImageView()->click();
    cell("thunder")->soundImageView()->click();
    platform::Console::Capture lines;
    // Hiding is enough to stop the sounds. The page and its cells still exist here, so the empty
    // list below comes from the stop and not from their destruction.
    page->hide(); // the page goes
    EXPECT_TRUE(lines.lines().contains("Stopping all sounds..."));
    EXPECT_TRUE(lines.lines().contains("stopAllSounds activeSoundItems count: 2"));
    EXPECT_TRUE(lines.lines().contains("Stopping sound for rain"));
    EXPECT_TRUE(SoundItemCell::activeSoundItems().isEmpty());
    EXPECT_FALSE(playerOf("Rain")->playing);
    // Players are looked up by file name, and the file for the key "thunder" is ThunderStorm.
    EXPECT_EQ(playerOf("ThunderStorm")->position, 0);
    EXPECT_TRUE(defaults->boolValue("isSoundOn_rain")) << "a stop is not stored";
    EXPECT_TRUE(defaults->boolValue("isSoundOn_thunder"));

    // The switches are still stored as on, so the engine starts with players of its own for
    // exactly these two sounds, listed by key.
    startTask("Write");
    EXPECT_TRUE(engine->audioPlayers().count("rain"));
    EXPECT_TRUE(engine->audioPlayers().count("thunder"));
    EXPECT_EQ(engine->audioPlayers().size(), 2u);
    EXPECT_TRUE(engine->audioPlayers().at("rain")->isPlaying());
}

TEST_F(SoundPageTest, TheSidebarStopsTheSoundsWhenAnotherPageIsChosen)
{
    MainWindow window(&storyboardWithSoundPage());
    window.show();
    SidebarViewController* sidebar = window.viewController()->sidebarViewController();
    ASSERT_TRUE(window.viewController()->showMainView(sidebar->sidebarButtonViewWithID("SoundButtonView")));
    // Waits past the sidebar's stop, which comes 0.1 s after a page is chosen. Otherwise that stop
    // could silence the sound clicked below or add its lines to the capture.
    testsupport::processEventsFor(150);
    auto* shown = qobject_cast<SoundViewController*>(
        window.viewController()->contentManagerViewController()->currentViewController());
    ASSERT_NE(shown, nullptr);
    // The first cell is water_drops.
    shown->soundItemCells()[0]->soundImageView()->click();
    EXPECT_TRUE(playerOf("Water_Drops")->playing);
    platform::Console::Capture lines;
    ASSERT_TRUE(window.viewController()->showMainView(sidebar->sidebarButtonViewWithID("TaskButtonView")));
    testsupport::processEventsFor(150);
    EXPECT_FALSE(playerOf("Water_Drops")->playing);
    // Once as the page goes, once from the sidebar 0.1 s later.
    EXPECT_EQ(lines.lines().count("Stopping all sounds..."), 2);
    // The first stop finds the one playing cell and takes it off the list, so the second stop
    // counts 0. The line with count 1 therefore appears once, though there are two stops.
    EXPECT_EQ(lines.lines().count("stopAllSounds activeSoundItems count: 1"), 1);
}

TEST_F(SoundPageTest, ChoosingSoundAgainKeepsTheSoundsOnAndPlayingInTheNewPage)
{
    MainWindow window(&storyboardWithSoundPage());
    window.show();
    auto showSound = [&] {
        auto* content = window.viewController();
        EXPECT_TRUE(content->showMainView(content->sidebarViewController()->sidebarButtonViewWithID("SoundButtonView")));
        testsupport::processEventsFor(150); // past the sidebar's delayed stop
        return qobject_cast<SoundViewController*>(content->contentManagerViewController()->currentViewController());
    };
    SoundViewController* first = showSound();
    ASSERT_NE(first, nullptr);
    first->soundItemCells()[1]->soundImageView()->click(); // forest
    first->soundItemCells()[5]->soundImageView()->click(); // rain

    // The old page goes, stopping every sound, before the new page's cells play theirs.
    platform::Console::Capture lines;
    SoundViewController* second = showSound();
    // indexOf gives -1 for a line that was never logged, hence the check against 0. The two
    // positions then prove the order: had the new page loaded Forest first, the old page's stop
    // would have silenced it.
    const qsizetype stopped = lines.lines().indexOf("stopAllSounds activeSoundItems count: 2");
    const qsizetype loaded = lines.lines().indexOf("Sound Forest loaded successfully");
    EXPECT_GE(stopped, 0);
    EXPECT_GT(loaded, stopped);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(second, first);
    for (const char* key : {"forest", "rain"}) {
        SCOPED_TRACE(key);
        // Searches the window's page directly, because the fixture's cell() looks in its own page
        // member, which is empty in this test.
        const auto shown = std::find_if(second->soundItemCells().begin(), second->soundItemCells().end(),
                                        [&](SoundItemCell* c) { return c->imageName() == key; });
        ASSERT_NE(shown, second->soundItemCells().end());
        EXPECT_TRUE((*shown)->isSoundOn());
        EXPECT_TRUE((*shown)->soundImageView()->isChecked());
        ASSERT_NE((*shown)->audioPlayer(), nullptr);
        EXPECT_TRUE((*shown)->audioPlayer()->isPlaying());
        EXPECT_TRUE(SoundItemCell::activeSoundItems().contains(*shown));
        EXPECT_TRUE(defaults->boolValue(SoundList::isSoundOnKey(key)));
    }
    // Exactly the two cells of the new page: those of the old page have left the shared list.
    EXPECT_EQ(SoundItemCell::activeSoundItems().size(), 2);
}

TEST_F(SoundPageTest, AMissingFileLeavesACellThatStillSwitchesAndGoesCleanly)
{
    // Has to be listed before the click below, which is when the player is asked for.
    missingFiles << "Rain";
    platform::Console::Capture lines;
    open();
    SoundItemCell* rain = cell("rain");
    rain->soundImageView()->click();
    EXPECT_TRUE(lines.lines().contains("Failed to find sound file Rain.mp3"));
    EXPECT_EQ(rain->audioPlayer(), nullptr);
    // The switch and the volume are stored even without a player, so the choice is kept although
    // nothing can be heard.
    EXPECT_TRUE(defaults->boolValue("isSoundOn_rain"));
    rain->slider()->setDoubleValue(0.8);
    EXPECT_NEAR(defaults->doubleValue("volume_rain"), 0.8, 1e-6);

    // It cannot be stopped, so it stays listed, until its page is gone.
    SoundItemCell::stopAllSounds();
    EXPECT_TRUE(lines.lines().contains("No audio player found for rain"));
    EXPECT_EQ(SoundItemCell::activeSoundItems(), QList<SoundItemCell*>{rain});
    page.reset();
    EXPECT_TRUE(SoundItemCell::activeSoundItems().isEmpty());
    SoundItemCell::stopAllSounds(); // touches nothing that is gone
    EXPECT_EQ(lines.lines().last(), "stopAllSounds activeSoundItems count: 0");
}

TEST_F(SoundPageTest, ConfiguringACellAgainStopsItsOldPlayer)
{
    defaults->set("isSoundOn_sea", true);
    SoundItemCell c(environment());
    c.configureSound("sea");
    // Holds the shared state of the player, which stays readable after the cell has moved on to
    // another sound.
    const auto first = playerOf("Sea");
    EXPECT_TRUE(first->playing);
    // Wind has no stored switch, so the cell ends up off: the sea player stops and the active list
    // is empty.
    c.configureSound("wind");
    EXPECT_FALSE(first->playing);
    EXPECT_EQ(SoundItemCell::activeSoundItems(), QList<SoundItemCell*>{});

    platform::Console::Capture lines;
    defaults->set("isSoundOn_birds", true); // looked up when it would play
    SoundItemCell unknown(environment());
    // A name outside the sound list is logged and otherwise passed over; the cell stays usable as
    // an object.
    unknown.configureSound("birds");
    EXPECT_TRUE(lines.lines().contains("Sound item not found for image name: birds"));
}

TEST(CustomSliderCellTest, DrawsTheKnobAndTheFlatBar)
{
    const CustomSliderCell cell;
    EXPECT_EQ(cell.knobColor, QColor("#5D6672"));
    EXPECT_EQ(cell.barColor, QColor("#707070"));
    EXPECT_EQ(cell.trackColor, QColor("#707070"));
    QImage image(60, 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    // The bar is drawn before the knob, so that the knob covers it where they meet, from x = 20 to
    // 40.
    cell.drawBar(painter, QRectF(0, 0, 60, 20));
    cell.drawKnob(painter, QRectF(20, 0, 20, 20));
    // Ends the painting before pixels are read, so that the image holds everything drawn.
    painter.end();
    // A bar 3 high around y = 10 reaches from 8.5 to 11.5, so row 10 is inside it and row 7 is
    // still white.
    EXPECT_EQ(image.pixelColor(5, 10), QColor("#707070"));   // the bar, 3 high around the middle
    EXPECT_EQ(image.pixelColor(5, 7), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(55, 10), QColor("#707070"));  // no filled part on either side
    // The knob's middle lies under the offset oval: #5D6672 darkened by black at 30 %.
    const QColor shaded = image.pixelColor(30, 10);
    // Black at 30 % leaves 70 % of each channel: 93 gives 65.1, 102 gives 71.4 and 114 gives 79.8.
    // The tolerance of 1 covers rounding.
    EXPECT_NEAR(shaded.red(), 65, 1);
    EXPECT_NEAR(shaded.green(), 71, 1);
    EXPECT_NEAR(shaded.blue(), 80, 1);
    // Its upper left rim is left uncovered, lighter.
    EXPECT_GT(image.pixelColor(22, 4).value(), shaded.value());
}

TEST_F(SoundPageTest, ThePageAsAPersonSeesIt)
{
    // One sound on and the rest off puts both looks of a cell, with and without its slider, in a
    // single picture.
    defaults->set("isSoundOn_forest", true);
    defaults->set("volume_forest", 0.7);
    open(500, 640);
    const QImage picture = testsupport::render(page.get(), "sound-page");
    // 0.95 * 255 is 242.25, which is f2 in hex.
    EXPECT_EQ(picture.pixelColor(5, 5).name(), "#f2f2f2"); // white at 0.95
    for (SoundItemCell* c : page->soundItemCells()) {
        SCOPED_TRACE(c->imageName().toStdString());
        EXPECT_FALSE(c->soundImageView()->image().isNull()) << "every icon is drawn";
        EXPECT_FALSE(c->soundImageView()->accessibleName().isEmpty());
        EXPECT_EQ(c->slider()->isVisible(), c->imageName() == "forest");
        // Something is painted in the icon's middle.
        const QPoint middle = c->mapTo(page.get(), QPoint(c->width() / 2, 40));
        EXPECT_NE(picture.pixelColor(middle), picture.pixelColor(5, 5));
    }
    EXPECT_EQ(testsupport::clippedTexts(page.get()), QStringList());
}

// The real players: seven sounds from the bundle play together.
TEST(SoundPagePlayersTest, SevenRealPlayersPlayTogether)
{
    // The settings go into a temporary directory, so the switches set here do not touch the user's
    // own.
    QTemporaryDir dir;
    platform::UserDefaults defaults(dir.filePath("d.conf"));
    for (const auto& sound : SoundList::soundList)
        defaults.set(SoundList::isSoundOnKey(sound.key), true);
    // Keeps the real audio and file lookup and replaces only the defaults. Those are declared
    // outside the inner block, so they outlive the page that points to them.
    SoundEnvironment env = SoundEnvironment::system();
    env.defaults = &defaults;
    {
        // The page lives in a block of its own, so that its destruction can be checked after the
        // block: the shared list must then be empty.
        SoundViewController page(env);
        page.resize(500, 640);
        page.show();
        int withPlayers = 0;
        // The players must exist as soon as the page is shown, while real playback may take a
        // moment to start and is polled for below.
        for (SoundItemCell* c : page.soundItemCells())
            withPlayers += c->audioPlayer() ? 1 : 0;
        EXPECT_EQ(withPlayers, 7);
        EXPECT_TRUE(testsupport::waitUntil([&] {
            for (SoundItemCell* c : page.soundItemCells()) {
                if (!c->audioPlayer() || !c->audioPlayer()->isPlaying())
                    return false;
            }
            return true;
        }, 3000));
        EXPECT_EQ(SoundItemCell::activeSoundItems().size(), 7);
    }
    EXPECT_TRUE(SoundItemCell::activeSoundItems().isEmpty());
}

} // namespace
