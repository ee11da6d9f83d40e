/*
 * Runs the timer engine with the real popover and checks what a user would see: geometry, texts,
 * colours and which buttons are visible. Grabbed images supply the background and ring pixels,
 * while the widgets supply the rest. The fixture rebuilds the engine around a popover factory, and
 * the tests reach the current popover through the engine, because a new start may replace it.
 * Static helpers for placement and message fitting are tested with plain values. The last test
 * covers a separate menu bar manager, which hides and shows one and the same popover.
 */
#include "ui/timer/TimerPopover.h"

#include "app/DefaultsSetup.h"
#include "platform/Fonts.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "ui/timer/IntervalMenuController.h"
#include "ui/timer/MenuBarManager.h"
#include "ui/timer/ProgressIndicatorView.h"
#include "services/TimerEngineFixture.h"
#include "services/NotificationNames.h"
#include "services/Theme.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QWindow>

namespace {

// The engine with the real popover and ring.
class TimerPopoverTest : public TimerEngineTest
{
protected:
    // The base fixture has already built an engine. Its environment is copied, given the real
    // popover factory and used for a second engine, so the status item has to be set up again on
    // that one.
    void SetUp() override
    {
        // A function static runs the registration once per process, although SetUp runs for every
        // test. The result is kept, so a failed registration fails each test here and not only the
        // first.
        static const bool fontsRegistered = !DefaultsSetup::registerFonts().has_value();
        ASSERT_TRUE(fontsRegistered);
        TimerEngineTest::SetUp();
        auto env = engine->environment();
        env.makePopover = TimerPopover::factory(clock);
        engine = std::make_unique<PomodoroTimerManager>(env);
        engine->setupStatusItem();
    }

    // The appearance setting would otherwise outlive the test that set it, and tests that expect
    // the light colours rely on it being absent.
    void TearDown() override { platform::UserDefaults::standard().remove("AppleInterfaceStyle"); }

    // Needs an engine that currently has a popover of this type, since the cast result is
    // dereferenced unchecked. Call it again after anything that may start a new popover instead of
    // keeping the reference.
    TimerPopover& shown() { return *dynamic_cast<TimerPopover*>(engine->popover()); }

    QImage render(const QString& name)
    {
        // Pending layout and paint events are handled first, so the grab shows the state after the
        // latest change.
        QApplication::processEvents();
        const QImage image = shown().grab().toImage();
        image.save(QString::fromLocal8Bit(qgetenv("QUILLMERE_BUILD_DIR")) + "/" + name);
        return image;
    }

    static QColor pixel(const QImage& image, int x, int y)
    {
        // Callers give logical coordinates, but the grabbed image is in device pixels. At a ratio
        // of 2, the point (25, 150) is read at (50, 300).
        const qreal dpr = image.devicePixelRatio();
        return image.pixelColor(int(x * dpr), int(y * dpr));
    }

    // Inside the popover and wide enough for its text.
    static void expectUnclipped(const QWidget* w, const QWidget* window)
    {
        // The widget may sit inside nested parents, so its corner is mapped to the window before
        // the rectangles are compared.
        const QRect inWindow(w->mapTo(window, QPoint(0, 0)), w->size());
        EXPECT_TRUE(window->rect().contains(inWindow)) << w->objectName().toStdString();
        if (auto* label = qobject_cast<const QLabel*>(w)) {
            // A label with a maximum width may wrap, so it needs only the smaller of its hint and
            // that maximum. The height check then makes sure that the wrapped lines fit.
            EXPECT_GE(label->width(), std::min(label->sizeHint().width(), label->maximumWidth()));
            EXPECT_GE(label->height(), label->heightForWidth(label->width()));
        }
    }
};

TEST_F(TimerPopoverTest, ShowsTheRingTheMessageAndTheControls)
{
    startTask("Write report");
    TimerPopover& p = shown();
    ASSERT_TRUE(p.isVisible());
    EXPECT_EQ(p.width(), 250);
    EXPECT_GE(p.height(), 370);
    EXPECT_TRUE(p.windowFlags() & Qt::Popup);

    const QImage image = render("timer_popover.png");
    // The point (3, 3) lies above the ring, whose area starts at y = 25, so it shows plain
    // background.
    EXPECT_EQ(pixel(image, 3, 3), Theme::colorFromHex("#F8F8F8"));

    // The ring at the top, 250 x 250 below a 20-point space, counting from 25:00.
    EXPECT_EQ(p.progressIndicatorView()->geometry(), QRect(0, 25, 250, 250));
    EXPECT_EQ(p.progressIndicatorView()->timeLabel()->text(), "25:00");
    // QFontInfo describes the font really in use, so both sides are compared after font matching
    // and not by the requested name.
    EXPECT_EQ(QFontInfo(p.progressIndicatorView()->timeLabel()->font()).family(),
              QFontInfo(*platform::Fonts::named("SegoeUI", 36)).family());
    EXPECT_EQ(QFontInfo(p.intervalMessageField()->font()).pixelSize(), 13);
    EXPECT_TRUE(p.progressIndicatorView()->timeLabel()->isVisible());
    expectUnclipped(p.progressIndicatorView()->timeLabel(), &p);
    // The track all round, in grey, where the arc has not yet grown.
    const QColor track = pixel(image, 25, 150);
    // The ring's centre is (125, 25 + 125) = (125, 150), so the sampled point is 100 to its left,
    // at nine o'clock. The margin of 30 leaves room for blended edges.
    EXPECT_LT(std::abs(track.red() - Theme::ringTrackColor().red()), 30);

    // The message line under the ring, centred, in the popover's text colour.
    EXPECT_EQ(p.intervalMessageField()->text(), "(Focusing on: Write report)");
    EXPECT_EQ(p.intervalMessageField()->palette().color(QPalette::WindowText), Theme::primaryTextColor());
    // The ring's area covers y = 25 to 274, so the message starts clear of it.
    EXPECT_GT(p.intervalMessageField()->y(), 275);
    expectUnclipped(p.intervalMessageField(), &p);

    // Refresh, pause and clear in one centred row; resume hidden while running.
    EXPECT_TRUE(p.refreshButton()->isVisible());
    EXPECT_TRUE(p.pauseButton()->isVisible());
    EXPECT_FALSE(p.resumeButton()->isVisible());
    EXPECT_TRUE(p.clearButton()->isVisible());
    EXPECT_EQ(p.refreshButton()->size(), QSize(18, 18));
    EXPECT_EQ(p.pauseButton()->size(), QSize(40, 40));
    EXPECT_EQ(p.resumeButton()->size(), QSize(40, 40));
    EXPECT_EQ(p.clearButton()->size(), QSize(18, 18));
    for (QPushButton* b : {p.refreshButton(), p.pauseButton(), p.resumeButton(), p.clearButton()})
        EXPECT_FALSE(b->icon().isNull()) << b->objectName().toStdString();
    const auto centreX = [&](QWidget* w) { return w->mapTo(&p, w->rect().center()).x(); };
    EXPECT_LT(centreX(p.refreshButton()), centreX(p.pauseButton()));
    EXPECT_LT(centreX(p.pauseButton()), centreX(p.clearButton()));
    // Half of the width of 250 is 125. A 40-pixel button has no middle pixel: its centre rounds
    // down to 19, so at x = 105 it reads 124, which is why a difference of 1 is accepted.
    EXPECT_LE(std::abs(centreX(p.pauseButton()) - 125), 1);
    for (QWidget* w : {static_cast<QWidget*>(p.refreshButton()), static_cast<QWidget*>(p.pauseButton()),
                       static_cast<QWidget*>(p.clearButton())})
        expectUnclipped(w, &p);
    EXPECT_GT(p.pauseButton()->mapTo(&p, QPoint(0, 0)).y(), p.intervalMessageField()->geometry().bottom());
}

TEST_F(TimerPopoverTest, AfterAnEndItWaitsForTheBreak)
{
    // One minute of work is told apart from the five-minute break: clearing the break must bring
    // the label back to 01:00.
    store->settings->work_interval = 1;
    startTask("Write report");
    finishInterval();
    TimerPopover& p = shown();
    render("timer_popover_waiting.png");
    EXPECT_EQ(p.intervalMessageField()->text(), "(Short break! Stretch, breathe, relax)");
    EXPECT_FALSE(p.pauseButton()->isVisible());
    EXPECT_TRUE(p.resumeButton()->isVisible());
    EXPECT_EQ(p.progressIndicatorView()->timeLabel()->text(), "05:00");
    EXPECT_EQ(p.progressIndicatorView()->timeLabel()->palette().color(QPalette::WindowText),
              Theme::breakIntervalColor());
    expectUnclipped(p.resumeButton(), &p);

    // Its buttons drive the engine.
    p.resumeButton()->click();
    EXPECT_TRUE(engine->isTicking());
    p.pauseButton()->click();
    EXPECT_EQ(engine->pauseCount(), 1);
    p.clearButton()->click();
    EXPECT_FALSE(engine->isBreak());
    EXPECT_EQ(p.progressIndicatorView()->timeLabel()->text(), "01:00");
    p.refreshButton()->click();
    // The fixture's clock moves a little before the check, so a restart that comes up to 0.2
    // seconds after the click also passes.
    clock.advance(0.2);
    EXPECT_TRUE(engine->isTicking());
}

TEST_F(TimerPopoverTest, WithoutATrayItOpensAtTheTopRightOfTheMainScreen)
{
    ASSERT_FALSE(item().buttonGeometry().has_value());
    engine->statusBarIconClicked();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(shown().geometry().topRight(), QPoint(area.right() - 8, area.top() + 8));

    // Under a tray icon: centred below it, kept on the screen.
    const QSize size(250, 370);
    // The icon's centre is 500 + 22 / 2 = 511, so the popover's left edge is 511 - 125 = 386. Its
    // top is the icon's lower edge, 0 + 22.
    EXPECT_EQ(TimerPopover::placement(size, QRect(500, 0, 22, 22), area), QPoint(511 - 125, 22));
    const QPoint atEdge = TimerPopover::placement(size, QRect(area.right() - 10, 0, 22, 22), area);
    // Centred, it would reach 125 pixels past the screen's edge. QRect::right() is the last column
    // inside, so a popover that just fits ends at right() + 1.
    EXPECT_EQ(atEdge.x() + 250, area.right() + 1);
    // A tray at the bottom of the screen opens it above.
    EXPECT_EQ(TimerPopover::placement(size, QRect(500, area.bottom() - 21, 22, 22), area).y(),
              area.bottom() - 21 - 370);
    // Kept within a window's frame (where that is all that is known to be on
    // the screen): a countdown at the window's right end opens it inside.
    const QRect window(300, 200, 1024, 728);
    // Here window.right() is 300 + 1024 - 1 = 1323 and the icon's centre is 1293 + 14 = 1307.
    // Centring would end at 1432, so the popover moves left to 1324 - 250 = 1074.
    EXPECT_EQ(TimerPopover::placement(size, QRect(window.right() - 30, 200, 28, 22), window),
              QPoint(window.right() + 1 - 250, 222));
}

TEST_F(TimerPopoverTest, AClickOutsideClosesItAndTheItemClickThatFollowsStartsNothing)
{
    startTask("Write report");
    TimerPopover* first = &shown();
    clock.advance(5);

    QWidget elsewhere;
    elsewhere.setGeometry(0, 0, 100, 100);
    elsewhere.show();
    QApplication::processEvents();
    const QPointF inside(10, 10);
    QMouseEvent press(QEvent::MouseButtonPress, inside, elsewhere.mapToGlobal(inside), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // The press goes to the window handle and not to the widget. The handle exists only once the
    // widget's native window is created, hence the show() above.
    QGuiApplication::sendEvent(elsewhere.windowHandle(), &press);
    QApplication::processEvents();
    EXPECT_FALSE(first->isVisible());

    // The press that closed it was on the status item: its click closes, not restarts.
    engine->statusBarIconClicked();
    EXPECT_EQ(engine->popover(), first);
    // The 25 minutes are 1500 seconds, less the 5 advanced above. A restart would have put back
    // the full 1500.
    EXPECT_EQ(engine->timeRemaining(), 1495);

    // A later click starts again with a new popover.
    QThread::msleep(350);
    engine->statusBarIconClicked();
    EXPECT_NE(engine->popover(), nullptr);
    EXPECT_TRUE(shown().isVisible());
}

TEST(TimerPopoverMessageTest, ALongMessageIsCutShortInItsLastLine)
{
    QFont font;
    font.setPixelSize(13);
    const QFontMetrics metrics(font);
    // A run of 255 wide letters has no space to break at, so it forces the cut inside a word.
    const QString longName = "(Focusing on: " + QString(255, 'W') + ")";
    struct Case
    {
        QString text;
        int lines;
    };
    const Case cases[] = {
        {"(Focusing on: Write report)", 1},
        {"(Long break time. Disconnect and unwind)", 2},
        {longName, 2},
    };
    for (const Case& c : cases) {
        const QString shown = TimerPopover::fittedMessage(c.text, font, 240, 2);
        const QStringList lines = shown.split('\n');
        EXPECT_EQ(lines.size(), c.lines) << shown.toStdString();
        for (const QString& line : lines)
            EXPECT_LE(metrics.horizontalAdvance(line), 240) << line.toStdString();
        // For texts that fit, a line break may only take the place of a space. Turning the breaks
        // back into spaces must give the whole text again.
        if (c.text != longName)
            EXPECT_EQ(QString(shown).replace('\n', ' '), c.text);
    }
    // The long name keeps its beginning and its closing parenthesis.
    const QString shown = TimerPopover::fittedMessage(longName, font, 240, 2);
    EXPECT_TRUE(shown.startsWith("(Focusing on:")) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith("W)")) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026)));
}

TEST_F(TimerPopoverTest, ALongTaskNameLeavesTheRingAndTheButtonsInTheirPlacesInBothThemes)
{
    const auto places = [&] {
        TimerPopover& p = shown();
        QApplication::processEvents();
        // The popover's own position and size come first, then its children in popover
        // coordinates. Comparing two such lists therefore shows a moved window as well as a
        // shifted widget.
        std::vector<QRect> rects{QRect(p.pos(), p.size())};
        for (QWidget* w : std::initializer_list<QWidget*>{p.progressIndicatorView(), p.intervalMessageField(),
                                                          p.refreshButton(), p.pauseButton(), p.clearButton()})
            rects.emplace_back(w->mapTo(&p, QPoint(0, 0)), w->size());
        return rects;
    };
    startTask("Write report");
    const auto usual = places();

    const QString longName(255, 'W');
    for (const char* theme : {"light", "dark"}) {
        if (QString(theme) == "dark")
            platform::UserDefaults::standard().set("AppleInterfaceStyle", "Dark");
        startTask(longName);
        EXPECT_EQ(places(), usual) << theme;
        TimerPopover& p = shown();
        // Only the label's text is cut. The full message stays available from message() and as the
        // accessible name.
        EXPECT_EQ(p.message(), "(Focusing on: " + longName + ")");
        EXPECT_EQ(p.intervalMessageField()->accessibleName(), p.message());
        const QString text = p.intervalMessageField()->text();
        EXPECT_LE(text.count('\n'), 1);
        EXPECT_TRUE(text.contains(QChar(0x2026)));
        const QFontMetrics metrics(p.intervalMessageField()->font());
        for (const QString& line : text.split('\n'))
            EXPECT_LE(metrics.horizontalAdvance(line), p.intervalMessageField()->width());
        expectUnclipped(p.intervalMessageField(), &p);
        render(QString("timer_popover_long_name_%1.png").arg(theme));
    }
}

TEST_F(TimerPopoverTest, DarkAppearanceDarkensTheBackgroundOnly)
{
    platform::UserDefaults::standard().set("AppleInterfaceStyle", "Dark");
    startTask("Write report");
    const QImage image = render("timer_popover_dark.png");
    EXPECT_EQ(pixel(image, 3, 3), Theme::colorFromHex("#1E1E1E"));
    EXPECT_EQ(shown().intervalMessageField()->palette().color(QPalette::WindowText), Theme::colorFromHex("#505C6C"));

    // A switch while it is open recolours it.
    platform::UserDefaults::standard().remove("AppleInterfaceStyle");
    // The setting is changed before the notification is posted, so whoever reacts to the post
    // finds the new value. With no value stored, the light colours are expected.
    platform::NotificationCenter::defaultCenter().post(NotificationNames::appleInterfaceThemeChangedNotification);
    EXPECT_EQ(pixel(render("timer_popover_switched_light.png"), 3, 3), Theme::colorFromHex("#F8F8F8"));
}

} // namespace

namespace {

TEST(MenuBarManagerTest, ItsItemTogglesAPopoverOfTheStoryboardsIntervalMenu)
{
    MenuBarManager manager;
    EXPECT_EQ(manager.popover, nullptr);
    manager.statusItem.performClick();
    ASSERT_NE(manager.popover, nullptr);
    EXPECT_TRUE(manager.popover->isShown());
    EXPECT_NE(dynamic_cast<IntervalMenuController*>(manager.popover->contentWidget()), nullptr);
    EXPECT_EQ(manager.popover->behavior(), platform::Popover::Behavior::Transient);
    // Under the hidden window, which sits under the item's button.
    EXPECT_GE(manager.popover->y(), manager.hiddenWindow->y());

    // The pointer is kept to show that closing only hides the popover: the next click must show
    // this object and not a new one.
    platform::Popover* first = manager.popover.get();
    manager.statusItemClicked();
    EXPECT_FALSE(manager.popover->isShown());
    manager.statusItemClicked();
    EXPECT_TRUE(manager.popover->isShown());
    EXPECT_EQ(manager.popover.get(), first);
}

} // namespace
