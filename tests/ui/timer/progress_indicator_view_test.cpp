/*
 * Drives a countdown ring with a manual clock and checks its arc, label and refreshing through
 * opening, pausing, resetting, stalling, hiding and painting. Two sources feed the ring: the arc
 * follows the clock by itself, while the label changes only when a test passes in a number of
 * seconds, as the engine would. Tests therefore advance the clock and call showSecondsLeft
 * separately, and the two can differ in between.
 */
#include "ui/timer/ProgressIndicatorView.h"

#include "support/ManualClock.h"
#include "platform/Console.h"
#include "services/Theme.h"

#include "platform/Fonts.h"
#include <QFontMetrics>
#include <QLabel>
#include <gtest/gtest.h>

namespace {

class RingTest : public ::testing::Test
{
protected:
    // A ring as the popover makes it: created, then the time left, then the total.
    std::unique_ptr<ProgressIndicatorView> makeRing(double timeLeft, double total)
    {
        auto ring = std::make_unique<ProgressIndicatorView>(QRect(0, 0, 250, 250), clock);
        ring->setTimeLeft(timeLeft);
        ring->setTotalTime(total);
        return ring;
    }

    ManualClock clock;
};

TEST_F(RingTest, ARingOpenedPartWayShowsThePartGoneAndFillsByTheEnd)
{
    // 600 of 1500 seconds left means 900 are gone, so the arc opens at 900 / 1500 = 0.6.
    auto ring = makeRing(600, 1500);
    EXPECT_EQ(ring->labelText(), "10:00");
    EXPECT_NEAR(ring->arcFraction(), 0.6, 1e-9);
    clock.advance(300.5);
    // (900 + 300.5) / 1500: the arc moves within a second, not in whole-second steps.
    EXPECT_NEAR(ring->arcFraction(), 0.8 + 0.5 / 1500, 1e-9);
    // The label shows the engine's second, never one of its own reading.
    EXPECT_EQ(ring->labelText(), "10:00");
    ring->showSecondsLeft(300);
    EXPECT_EQ(ring->labelText(), "05:00");
    // 300.5 + 299.5 reaches the end at exactly 600 seconds. The further 0.2 gives the 100 ms
    // refresh a turn past the end, after which it has stopped.
    clock.advance(299.5);
    EXPECT_DOUBLE_EQ(ring->arcFraction(), 1.0);
    clock.advance(0.2);
    EXPECT_FALSE(ring->isRefreshing());
    EXPECT_DOUBLE_EQ(ring->arcFraction(), 1.0);

    auto fresh = makeRing(1500, 1500);
    EXPECT_DOUBLE_EQ(fresh->arcFraction(), 0.0);
    EXPECT_EQ(fresh->labelText(), "25:00");
}

TEST_F(RingTest, PausedAtHalfResumesFromHalf)
{
    auto ring = makeRing(1500, 1500);
    clock.advance(750);
    ring->showSecondsLeft(750);
    ring->pauseCountdown();
    EXPECT_TRUE(ring->isTimerPaused());
    EXPECT_FALSE(ring->isRefreshing());
    // Time passing during a pause must not count: the arc stays at 750 / 1500 and the end moves
    // back by the length of the pause.
    clock.advance(100);
    EXPECT_NEAR(ring->arcFraction(), 0.5, 1e-9);
    EXPECT_EQ(ring->labelText(), "12:30");
    ring->pauseCountdown(); // a second pause changes nothing
    EXPECT_NEAR(ring->arcFraction(), 0.5, 1e-9);

    ring->resumeCountdown();
    EXPECT_FALSE(ring->isTimerPaused());
    EXPECT_NEAR(ring->arcFraction(), 0.5, 1e-9);
    // 750 + 375 = 1125 seconds run, and 1125 / 1500 = 0.75. The paused 100 seconds appear nowhere
    // in the sum.
    clock.advance(375);
    EXPECT_NEAR(ring->arcFraction(), 0.75, 1e-9);
    clock.advance(375);
    EXPECT_DOUBLE_EQ(ring->arcFraction(), 1.0);
    clock.advance(0.1);
    EXPECT_FALSE(ring->isRefreshing()) << "ended with the time shown at the pause";

    // Resuming a ring that is not paused does nothing.
    ring->resumeCountdown();
    EXPECT_DOUBLE_EQ(ring->arcFraction(), 1.0);
}

TEST_F(RingTest, ResetEmptiesTheRingUntilTheNextLengthIsShown)
{
    auto ring = makeRing(900, 1500);
    clock.advance(10);
    ring->resetCountdown();
    EXPECT_EQ(ring->labelText(), "00:00");
    EXPECT_DOUBLE_EQ(ring->arcFraction(), 0.0);
    EXPECT_FALSE(ring->isRefreshing());
    EXPECT_FALSE(ring->endTime().has_value());

    // The prepared length becomes the new total, and the ring waits paused, so the 5 seconds that
    // follow are not counted. After resuming, 150 of 300 seconds give 0.5.
    ring->showPrepared(300);
    EXPECT_EQ(ring->labelText(), "05:00");
    EXPECT_TRUE(ring->isTimerPaused());
    clock.advance(5);
    EXPECT_EQ(ring->labelText(), "05:00");
    ring->resumeCountdown();
    EXPECT_DOUBLE_EQ(ring->arcFraction(), 0.0);
    clock.advance(150);
    EXPECT_NEAR(ring->arcFraction(), 0.5, 1e-9);
    EXPECT_EQ(ring->labelText(), "05:00") << "until the engine's tick";
}

TEST_F(RingTest, AStallPastTheEndFillsTheArcAndNoLabelShowsANegativeTime)
{
    auto ring = makeRing(30, 1500);
    // The main loop stalls (or the computer sleeps) past the end.
    clock.jump(95);
    // The jump passes the 30 seconds left by 65, hence the -65 below. This small advance lets the
    // refresh run once and find the end behind it.
    clock.advance(0.1);
    EXPECT_DOUBLE_EQ(ring->arcFraction(), 1.0);
    EXPECT_FALSE(ring->isRefreshing());
    ring->showSecondsLeft(-65);
    EXPECT_EQ(ring->labelText(), "00:00");

    EXPECT_EQ(formatTime(-30), "00:00");
    // Part seconds are dropped, so 59.9 does not become a full minute. Minutes run on past 99
    // instead of turning into hours, and a value that is not a number reads as zero.
    EXPECT_EQ(formatTime(59.9), "00:59");
    EXPECT_EQ(formatTime(6000), "100:00");
    EXPECT_EQ(formatTime(std::numeric_limits<double>::quiet_NaN()), "00:00");
}

TEST_F(RingTest, AClosedPopoversRingSleepsAndCatchesUpWhenShown)
{
    QWidget window;
    // The window owns the ring as its child and deletes it. Hiding the window is what hides the
    // ring here.
    auto* ring = new ProgressIndicatorView(QRect(0, 0, 250, 250), clock, &window);
    ring->setTimeLeft(600);
    ring->setTotalTime(1500);
    window.show();
    clock.advance(1);
    EXPECT_EQ(clock.activeTimers(std::chrono::milliseconds(100)), 1);

    window.hide();
    EXPECT_EQ(clock.activeTimers(std::chrono::milliseconds(100)), 0);
    clock.advance(120);
    // isRefreshing stays true while hidden although no 100 ms timer is active: it tells that the
    // countdown is still running, not that a timer is.
    EXPECT_TRUE(ring->isRefreshing());
    // 1 + 120 seconds have passed since opening, and 600 - 121 = 479, which is 07:59.
    ring->showSecondsLeft(479); // the engine's ticks go on while it is closed
    // Its text is not laid out while nobody can see it.
    EXPECT_EQ(ring->labelText(), "07:59");
    EXPECT_EQ(ring->timeLabel()->text(), "10:00");

    window.show();
    EXPECT_EQ(ring->labelText(), "07:59");
    EXPECT_EQ(ring->timeLabel()->text(), "07:59");
    // The arc needs no missed refreshes made up: it is worked out from the clock, 900 seconds gone
    // at the start plus 121 since.
    EXPECT_NEAR(ring->arcFraction(), (900.0 + 121) / 1500, 1e-9);
    EXPECT_EQ(clock.activeTimers(std::chrono::milliseconds(100)), 1);

    // Shown again after the end: a full arc and no refreshing.
    window.hide();
    clock.advance(1000);
    window.show();
    EXPECT_DOUBLE_EQ(ring->arcFraction(), 1.0);
    EXPECT_FALSE(ring->isRefreshing());
}

TEST_F(RingTest, LongIntervalsFitTheirLabel)
{
    auto ring = makeRing(1500, 1500);
    // Taken before the longer text arrives, to show that the label widens about its centre. One
    // pixel of difference is allowed, as whole-pixel widths cannot always be centred exactly.
    const QPoint centre = ring->timeLabel()->geometry().center();
    ring->setTimeLeft(6000);
    EXPECT_EQ(ring->labelText(), "100:00");
    // Fitted once on screen.
    ring->show();
    EXPECT_EQ(ring->timeLabel()->text(), "100:00");
    const QFontMetrics metrics(ring->timeLabel()->font());
    EXPECT_GE(ring->timeLabel()->width(), metrics.horizontalAdvance("100:00"));
    EXPECT_LE(std::abs(ring->timeLabel()->geometry().center().x() - centre.x()), 1);
}

TEST_F(RingTest, FontColoursAndShape)
{
    // Capturing has to start before the ring is made, since the font message is printed during its
    // construction. Whether one is expected depends on the fonts of the machine running the test.
    platform::Console::Capture console;
    auto ring = makeRing(1500, 1500);
    if (platform::Fonts::named("SegoeUI", 36)) {
        EXPECT_FALSE(console.contains("Failed to load SegoeUI. A fallback font is used instead."));
    } else {
        EXPECT_TRUE(console.contains("Failed to load SegoeUI. A fallback font is used instead."));
    }
    EXPECT_EQ(ring->timeLabel()->font().pixelSize(), 36);
    EXPECT_EQ(ring->strokeColor(), Theme::workIntervalColor());
    EXPECT_EQ(ring->timeLabel()->palette().color(QPalette::WindowText), Theme::workIntervalColor());
    EXPECT_EQ(ring->timeLabel()->geometry().center(), QRect(0, 0, 250, 250).center());

    ring->setStrokeColor(Theme::breakIntervalColor());
    ring->setTextColor(Theme::breakIntervalColor());
    // 375 of 1500 seconds is a quarter of the circle, and 1500 - 375 = 1125 seconds reads 18:45.
    clock.advance(375);
    ring->showSecondsLeft(1125);

    // What a person sees: the grey track all round, the arc over its first
    // quarter clockwise from the top, the label in the centre.
    ring->resize(250, 250);
    const QImage image = ring->grab().toImage();
    image.save(QString::fromLocal8Bit(qgetenv("QUILLMERE_BUILD_DIR")) + "/ring.png");
    const auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 &&
               std::abs(a.blue() - b.blue()) < 40;
    };
    // The grabbed image is in device pixels, so positions given in widget units are scaled before
    // a pixel is read.
    const qreal dpr = image.devicePixelRatio();
    const auto pixel = [&](double x, double y) { return image.pixelColor(int(x * dpr), int(y * dpr)); };
    // 70.7 is 100 times the sine of 45 degrees, so this point lies 100 from the centre like the
    // two below it. Since y grows downwards, subtracting it goes up, into the part the arc has
    // covered.
    EXPECT_TRUE(near(pixel(125 + 70.7, 125 - 70.7), Theme::breakIntervalColor())); // one eighth round
    EXPECT_TRUE(near(pixel(125 - 100, 125), Theme::ringTrackColor()));              // three quarters round
    EXPECT_TRUE(near(pixel(125, 125 + 100), Theme::ringTrackColor()));
    EXPECT_EQ(ring->labelText(), "18:45");
}

} // namespace
