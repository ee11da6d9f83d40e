// Work held until a window's first frame is on screen: not before the window
// has been painted, once, and still when the window never shows; never after
// the window is gone.
#include "platform/FirstFrame.h"
#include "support/WaitFor.h"

#include <QPainter>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>

namespace {

class PaintedWindow : public QWidget
{
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override
    {
        ++paints;
        QPainter(this).fillRect(rect(), Qt::white);
    }
};

using namespace std::chrono_literals;

TEST(FirstFrameTest, WorkWaitsForTheFirstPaintAndRunsOnce)
{
    PaintedWindow window;
    window.resize(200, 100);
    int runs = 0;
    int paintsWhenRun = -1;
    platform::FirstFrame::whenShown(&window, [&] {
        ++runs;
        paintsWhenRun = window.paints;
    }, 60s);
    testsupport::spin(100);
    EXPECT_EQ(runs, 0) << "ran before the window was shown";

    window.show();
    ASSERT_TRUE(testsupport::waitFor([&] { return runs > 0; }));
    EXPECT_GE(paintsWhenRun, 1) << "ran before the first frame was painted";
    window.hide();
    window.show();
    window.repaint();
    testsupport::spin(100);
    EXPECT_EQ(runs, 1);
}

TEST(FirstFrameTest, AWindowThatNeverShowsGetsTheWorkLaterAndAGoneOneNever)
{
    int runs = 0;
    PaintedWindow hidden;
    platform::FirstFrame::whenShown(&hidden, [&] { ++runs; }, 50ms);
    EXPECT_TRUE(testsupport::waitFor([&] { return runs == 1; }));

    auto gone = std::make_unique<PaintedWindow>();
    platform::FirstFrame::whenShown(gone.get(), [&] { ++runs; }, 50ms);
    gone.reset();
    testsupport::spin(200);
    EXPECT_EQ(runs, 1);

    // No window: at once.
    platform::FirstFrame::whenShown(nullptr, [&] { ++runs; });
    EXPECT_EQ(runs, 2);
}

} // namespace
