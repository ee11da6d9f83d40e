/*
 * Checks the timer's status item in three layers: the pure choice of where it is shown, the state
 * of its label and icon, and the real button it places in a window's menu bar. The fixture sets
 * the item up with a hidden title and only its icon, and each test then changes title, length or
 * icon and reads the result back. The menu bar is handed over through one status bar object shared
 * by the whole process, so it is taken back after each test. Paint events are recorded to prove
 * how little of the window a new second redraws.
 */
#include "platform/StatusItem.h"
#include "platform/StatusItemMenuBar.h"

#include "support/WaitFor.h"

#include <QAccessible>
#include <QApplication>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QPaintEvent>
#include <QPalette>
#include <gtest/gtest.h>

namespace {

using platform::StatusItemCarrierKind;

// Draws 36 pixels at ratio 2, hence 18 logical units wide, with an opaque square from pixel 8 to
// 27 and clear margins. The tests rely on all three: the width of 18, a coloured centre and a
// transparent corner.
QImage icon(QColor colour)
{
    QImage image(36, 36, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    for (int y = 8; y < 28; ++y)
        for (int x = 8; x < 28; ++x)
            image.setPixelColor(x, y, colour);
    return image;
}

// The item as the timer engine sets it up at launch.
void setUpLikeTheTimer(platform::StatusItem& item)
{
    QFont font = QGuiApplication::font();
    font.setPixelSize(14);
    item.setTitleFont(font);
    item.setIcon(icon(Qt::red), false);
    // Reserves room for this text without making it the title: afterwards the guide reads "25:00"
    // while the tool tip still shows the application's name.
    item.fitTitle("25:00");
    item.setTitleHidden(true);
    item.setLength(item.iconWidth());
}

TEST(StatusItemCarrierTest, TheBusItemComesFirstThenTheTrayThenTheMenuBar)
{
    struct Case
    {
        bool registered, pending, tray, menuBar;
        StatusItemCarrierKind expected;
    };
    // Values follow the field order: registered, pending, tray, menu bar, then the expected
    // carrier. The second and third rows differ only in the pending flag, which alone holds the
    // item back from the tray.
    const Case cases[] = {
        {true, false, true, true, StatusItemCarrierKind::StatusNotifier},
        // While the watcher is asked, the item waits rather than flash elsewhere.
        {false, true, true, true, StatusItemCarrierKind::None},
        {false, false, true, true, StatusItemCarrierKind::Tray},
        {false, false, false, true, StatusItemCarrierKind::MenuBar},
        {false, false, false, false, StatusItemCarrierKind::None},
    };
    for (const Case& c : cases) {
        platform::StatusItemSurroundings s;
        s.statusNotifierRegistered = c.registered;
        s.statusNotifierPending = c.pending;
        s.trayAvailable = c.tray;
        s.menuBarAvailable = c.menuBar;
        // The four flags printed on failure tell which row it was.
        EXPECT_EQ(platform::chooseStatusItemCarrier(s), c.expected)
            << c.registered << c.pending << c.tray << c.menuBar;
    }
}

class StatusItemTest : public ::testing::Test
{
protected:
    void SetUp() override { setUpLikeTheTimer(item); }
    // The status bar outlives the fixture, so a bar left set here would still be in place when the
    // next test begins.
    void TearDown() override { platform::StatusBar::system().setMenuBar(nullptr); }

    platform::StatusItem item;
};

TEST_F(StatusItemTest, TheLabelKeepsItsTextWidthAndVisibilityAsPlainState)
{
    // 36 pixels divided by the ratio of 2.
    EXPECT_DOUBLE_EQ(item.iconWidth(), 18);
    EXPECT_GT(item.titleWidth(), 30);
    EXPECT_EQ(item.toolTip(), QGuiApplication::applicationDisplayName());
    EXPECT_EQ(item.visibleTitle(), "");

    item.setTitleHidden(false);
    item.setLength(item.titleWidth() + item.iconWidth() + 5);
    item.setTitle("24:59");
    EXPECT_EQ(item.toolTip(), "24:59");
    EXPECT_EQ(item.visibleTitle(), "24:59");
    // "24:59" needs no more room than was fitted, so the guide stays and the label does not change
    // width from one second to the next.
    EXPECT_EQ(item.titleGuide(), "25:00");

    // Hidden: the label's text stays, but nothing of it shows.
    item.setTitleHidden(true);
    item.setLength(item.iconWidth());
    EXPECT_EQ(item.title(), "24:59");
    EXPECT_EQ(item.visibleTitle(), "");
}

TEST_F(StatusItemTest, ALongerTitleWidensTheLabelInsteadOfCuttingIt)
{
    const double fitted = item.titleWidth();
    item.setTitleHidden(false);
    item.setLength(fitted + item.iconWidth() + 5);
    item.setTitle("100:00");
    EXPECT_GT(item.titleWidth(), fitted);
    EXPECT_EQ(item.titleGuide(), "100:00");
    // The length grows by as much as the title did: the 5 added beyond title and icon before the
    // change is still there after it.
    EXPECT_DOUBLE_EQ(item.length(), item.titleWidth() + item.iconWidth() + 5);
    // Shorter texts keep the wider label.
    item.setTitle("99:59");
    EXPECT_GT(item.titleWidth(), fitted);
    // If the guide shrank again, the item would jump in width each time the countdown passed from
    // 100 to 99 minutes.
    EXPECT_EQ(item.titleGuide(), "100:00");

    // While hidden the item keeps the icon's width.
    platform::StatusItem other;
    setUpLikeTheTimer(other);
    other.setTitle("100:00");
    EXPECT_DOUBLE_EQ(other.length(), 18);
}

TEST_F(StatusItemTest, IconsComeAsSquaresAndTemplatesTakeTheInk)
{
    const QImage plain = item.iconImage(22, Qt::blue);
    EXPECT_EQ(plain.size(), QSize(22, 22));
    // Pixel 11 of 22 corresponds to pixel 18 of the 36 in the source, inside the red square. The
    // blue ink is ignored because this icon is not a template.
    EXPECT_EQ(plain.pixelColor(11, 11).rgb(), QColor(Qt::red).rgb());
    EXPECT_EQ(plain.pixelColor(0, 0).alpha(), 0);

    item.setIcon(icon(Qt::black), true);
    EXPECT_TRUE(item.iconIsTemplate());
    // Pixel 24 of 48 again falls on source pixel 18; now the black there is replaced by the ink.
    EXPECT_EQ(item.iconImage(48, Qt::blue).pixelColor(24, 24).rgb(), QColor(Qt::blue).rgb());
}

TEST_F(StatusItemTest, WithoutATrayTheItemShowsInTheMenuBarCornerAndAClickThereRunsTheAction)
{
    ASSERT_FALSE(platform::StatusItem::isTrayAvailable()); // offscreen
    // Waited for, because whether a bus item can be used may still be undecided when the test
    // begins.
    ASSERT_TRUE(testsupport::waitFor([&] { return item.carrier() == StatusItemCarrierKind::None; }));
    EXPECT_FALSE(item.buttonGeometry().has_value());

    int clicks = 0;
    item.setAction([&] { ++clicks; });
    QMainWindow window;
    window.resize(1024, 728);
    window.show();
    platform::StatusBar::system().setMenuBar(window.menuBar());
    // Checked without waiting: the item must move into the bar within the call that sets it.
    ASSERT_EQ(item.carrier(), StatusItemCarrierKind::MenuBar);

    auto* button = window.menuBar()->findChild<platform::StatusItemButton*>("statusItemButton");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->accessibleName(), "Focus timer");
    EXPECT_EQ(button->shownTitle(), "");
    // The width with the title hidden, kept as the base for measuring how much the title adds.
    const int narrow = button->sizeHint().width();

    item.setTitleHidden(false);
    item.setTitle("24:59");
    EXPECT_EQ(button->shownTitle(), "24:59");
    EXPECT_EQ(button->accessibleDescription(), "24:59");
    // For assistive technology a button of the window, listed right after the
    // menu bar (whose own accessible object lists only its menus), with the time
    // as its value.
    QAccessibleInterface* countdown = QAccessible::queryAccessibleInterface(button);
    ASSERT_NE(countdown, nullptr);
    EXPECT_EQ(countdown->role(), QAccessible::Button);
    EXPECT_EQ(countdown->text(QAccessible::Value), "24:59");
    EXPECT_TRUE(countdown->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    QAccessibleInterface* parent = countdown->parent();
    ASSERT_NE(parent, nullptr);
    EXPECT_EQ(parent->object(), &window);
    const int at = parent->indexOfChild(countdown);
    // At least 1, since the menu bar itself has to come before the button among the window's
    // children.
    ASSERT_GE(at, 1);
    EXPECT_EQ(parent->child(at), countdown);
    EXPECT_EQ(parent->child(at - 1)->object(), window.menuBar());
    // The button must grow by at least the title's width in whole pixels; the cast drops the
    // fraction and the minus one turns "greater than" into "at least".
    EXPECT_GT(button->sizeHint().width(), narrow + int(item.titleWidth()) - 1);
    // Lets the bar lay the wider button out before its position and size are read.
    QApplication::processEvents();

    // In the bar's right-hand corner, whole, and the popover's anchor.
    const QRect inBar(button->mapTo(window.menuBar(), QPoint(0, 0)), button->size());
    EXPECT_TRUE(window.menuBar()->rect().contains(inBar));
    EXPECT_GT(inBar.left(), window.menuBar()->width() / 2);
    EXPECT_EQ(button->width(), button->sizeHint().width());
    ASSERT_TRUE(item.buttonGeometry().has_value());
    // The geometry is in screen coordinates, unlike the rectangle checked against the bar above.
    EXPECT_EQ(*item.buttonGeometry(), QRect(button->mapToGlobal(QPoint(0, 0)), button->size()));

    button->click();
    EXPECT_EQ(clicks, 1);

    // The window gone, the item waits for another place.
    platform::StatusBar::system().setMenuBar(nullptr);
    EXPECT_EQ(item.carrier(), StatusItemCarrierKind::None);
    // The window is still open, so this shows the button has left the bar by the time the call
    // returns, not merely with the window.
    EXPECT_EQ(window.menuBar()->findChild<platform::StatusItemButton*>(), nullptr);
}

// Regions painted in a widget, as the paint events give them.
class PaintedRegions : public QObject
{
public:
    explicit PaintedRegions(QWidget* widget) : m_widget(widget) { widget->installEventFilter(this); }
    QRegion region;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Regions add up over several paint events, so a repaint that arrives in pieces or twice
        // is still seen; a test clears the region to start a new measurement.
        if (watched == m_widget && event->type() == QEvent::Paint)
            region += static_cast<QPaintEvent*>(event)->region();
        // False lets the event go on to the widget, which still paints as usual.
        return false;
    }

private:
    QWidget* m_widget;
};

// The countdown changes every second: only its label is repainted, with the
// menu bar behind it (the button is see-through), not the whole bar, the
// button or its icon; a change of size or of icon repaints the button.
TEST_F(StatusItemTest, ANewSecondRepaintsOnlyTheLabelAndWhatIsBehindIt)
{
    QMainWindow window;
    window.resize(1024, 728);
    window.menuBar()->addMenu("Window");
    window.show();
    platform::StatusBar::system().setMenuBar(window.menuBar());
    auto* button = window.menuBar()->findChild<platform::StatusItemButton*>("statusItemButton");
    ASSERT_NE(button, nullptr);
    item.setTitleHidden(false);
    item.setLength(item.titleWidth() + item.iconWidth() + 5);
    item.setTitle("24:59");
    // Lets the paints caused by showing the window and by the changes above finish before
    // recording starts; otherwise they would count as part of the new second.
    testsupport::spin(100);

    PaintedRegions bar(window.menuBar());
    PaintedRegions onButton(button);
    item.setTitle("24:58");
    ASSERT_TRUE(testsupport::waitFor([&] { return !onButton.region.isEmpty(); }));
    // A little longer after the first paint, so that a wider repaint following it would be caught
    // too.
    testsupport::spin(50);
    const QRect label = button->titleRect();
    EXPECT_FALSE(label.isEmpty());
    EXPECT_EQ(onButton.region.boundingRect(), label);
    // The label's rectangle is relative to the button, so it is moved by the button's place in the
    // bar before being compared with what the bar painted.
    EXPECT_EQ(bar.region.boundingRect(), label.translated(button->mapTo(window.menuBar(), QPoint(0, 0))));
    EXPECT_EQ(button->shownTitle(), "24:58");

    // A new icon (a new phase) repaints the whole button.
    onButton.region = {};
    item.setIcon(icon(Qt::green), false);
    ASSERT_TRUE(testsupport::waitFor([&] { return !onButton.region.isEmpty(); }));
    EXPECT_EQ(onButton.region.boundingRect(), button->rect());
}

TEST_F(StatusItemTest, AClickThatKnowsOnlyItsPointAnchorsThePopoverThere)
{
    std::optional<QRect> anchorAtClick;
    // Read inside the action, because that is when a popover would ask for its anchor.
    item.setAction([&] { anchorAtClick = item.buttonGeometry(); });
    item.performClick(QPoint(700, 12));
    ASSERT_TRUE(anchorAtClick.has_value());
    // With no button on screen the clicked point itself becomes the anchor, as a rectangle of one
    // by one at (700, 12).
    EXPECT_EQ(*anchorAtClick, QRect(700, 12, 1, 1));
    // A click without a place forgets the old point.
    item.performClick();
    // The action ran again and overwrote the value with an empty one; a remembered point would
    // have left (700, 12) here.
    EXPECT_FALSE(anchorAtClick.has_value());
}

} // namespace
