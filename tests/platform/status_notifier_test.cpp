// The status item over the StatusNotifierItem protocol, against a watcher and
// host written for the tests, on a private session bus (ctest runs these under
// dbus-run-session; elsewhere they are skipped).
#include "platform/Console.h"
#include "platform/StatusItem.h"
#include "platform/StatusNotifierItem.h"

#include "support/TestStatusNotifierWatcher.h"
#include "support/WaitFor.h"

#include <QDBusArgument>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <gtest/gtest.h>

namespace {

using platform::StatusItemCarrierKind;
using platform::StatusNotifierItem;
using testsupport::waitFor;

// The image is 72 pixels at ratio 4, so 18 points square. One flat colour keeps the centre pixel
// the same at whatever size the item scales it to.
QImage icon(QColor colour)
{
    QImage image(72, 72, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(4);
    image.fill(colour);
    return image;
}

class StatusNotifierTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp and googletest then leaves out the test body, so no
        // watcher is started on a bus that is not private.
        if (qEnvironmentVariableIsEmpty("QUILLMERE_PRIVATE_BUS"))
            GTEST_SKIP() << "needs a private session bus (run by ctest under dbus-run-session)";
    }

    // The item as the timer engine sets it up, with an interval running.
    std::unique_ptr<platform::StatusItem> makeItem()
    {
        // The fitted title is what the host later reads as the label guide, the title what it
        // reads as the label: "25:00" and "24:59".
        auto item = std::make_unique<platform::StatusItem>();
        item->setIcon(icon(Qt::red), false);
        item->fitTitle("25:00");
        item->setTitleHidden(false);
        item->setTitle("24:59");
        // The action keeps the raw pointer because the unique_ptr moves out to the caller while
        // the object stays where it is. Tests hold the item in a local, so it goes before the
        // fixture's anchors do.
        item->setAction([this, raw = item.get()] { anchors.push_back(raw->buttonGeometry()); });
        return item;
    }

    // The carrier changes only as bus messages come in, so it is waited for and not read once.
    static bool carriedBy(const platform::StatusItem& item, StatusItemCarrierKind kind, int timeoutMs = 3000)
    {
        return waitFor([&] { return item.carrier() == kind; }, timeoutMs);
    }

    // One entry for each click, with the button's geometry as it was while the action ran.
    std::vector<std::optional<QRect>> anchors;
};

TEST_F(StatusNotifierTest, TheHostReadsTheLabelTheIconsAndTheToolTipAndAClickOpensAtItsPoint)
{
    // Declared before the item, so that the item is destroyed first and still has its watcher
    // then.
    TestStatusNotifierWatcher watcher;
    ASSERT_TRUE(watcher.start());
    auto item = makeItem();
    ASSERT_TRUE(carriedBy(*item, StatusItemCarrierKind::StatusNotifier));
    ASSERT_EQ(watcher.registeredItems().size(), 1);
    // The protocol puts the process id and a counter after this prefix, so only the prefix can be
    // compared.
    EXPECT_TRUE(watcher.registeredItems().first().startsWith("org.kde.StatusNotifierItem-"));

    const std::pair<const char*, QVariant> fixed[] = {
        {"Id", "Quillmere"},        {"Category", "ApplicationStatus"}, {"Status", "Active"},
        {"Title", "Quillmere"},     {"IconName", ""},                  {"ItemIsMenu", false},
        {"XAyatanaLabel", "24:59"}, {"XAyatanaLabelGuide", "25:00"},
    };
    for (const auto& [name, value] : fixed)
        EXPECT_EQ(watcher.property(name), std::optional<QVariant>(value)) << name;

    const auto pixmaps = watcher.property("IconPixmap");
    ASSERT_TRUE(pixmaps.has_value());
    // Structured values come off the bus still marshalled, as a QDBusArgument; the cast reads them
    // into the item's own types.
    const auto icons = qdbus_cast<platform::StatusNotifierPixmaps>(pixmaps->value<QDBusArgument>());
    std::vector<int> sizes;
    for (const auto& p : icons) {
        EXPECT_EQ(p.width, p.height);
        // The centre lies away from edges that scaling may blend, and rgb() leaves the alpha out
        // of the comparison.
        EXPECT_EQ(p.toImage().pixelColor(p.width / 2, p.height / 2).rgb(), QColor(Qt::red).rgb());
        sizes.push_back(p.width);
    }
    EXPECT_EQ(sizes, (std::vector<int>{16, 22, 32, 48}));

    const auto tip = watcher.property("ToolTip");
    ASSERT_TRUE(tip.has_value());
    const auto toolTip = qdbus_cast<platform::StatusNotifierToolTip>(tip->value<QDBusArgument>());
    EXPECT_EQ(toolTip.title, "Quillmere");
    EXPECT_EQ(toolTip.text, "24:59");

    // One label signal per change; the icon is not sent again while it stays.
    item->setTitle("24:58");
    item->setTitle("24:58");
    // Neither the repeated title nor the new length may add a label signal. A late one would still
    // show below, where hiding the title must make the second and last entry the empty label.
    item->setLength(80);
    ASSERT_TRUE(waitFor([&] { return watcher.labels == QStringList{"24:58"}; })) << watcher.labels.join(',').toStdString();
    EXPECT_EQ(watcher.property("XAyatanaLabel"), std::optional<QVariant>("24:58"));
    EXPECT_EQ(watcher.newToolTips, 1);
    EXPECT_EQ(watcher.newIcons, 0);
    item->setIcon(icon(Qt::green), false);
    ASSERT_TRUE(waitFor([&] { return watcher.newIcons == 1; }));
    item->setTitleHidden(true);
    ASSERT_TRUE(waitFor([&] { return watcher.labels.size() == 2; }));
    EXPECT_EQ(watcher.labels.last(), "");

    // Activate and SecondaryActivate click the item at the host's point.
    ASSERT_TRUE(watcher.call("Activate", {1500, 10}));
    ASSERT_TRUE(watcher.call("SecondaryActivate", {20, 30}));
    ASSERT_TRUE(watcher.call("ContextMenu", {20, 30}));
    // Three calls were answered but only two clicked: ContextMenu does not run the action.
    ASSERT_EQ(anchors.size(), 2u);
    // The host's point becomes a rectangle of one pixel: (1500, 10) gives QRect(1500, 10, 1, 1).
    EXPECT_EQ(anchors[0], std::optional<QRect>(QRect(1500, 10, 1, 1)));
    EXPECT_EQ(anchors[1], std::optional<QRect>(QRect(20, 30, 1, 1)));
}

TEST_F(StatusNotifierTest, TheItemFollowsTheWatcherAwayAndBack)
{
    platform::Console::Capture console;
    TestStatusNotifierWatcher watcher;
    ASSERT_TRUE(watcher.start());
    auto item = makeItem();
    ASSERT_TRUE(carriedBy(*item, StatusItemCarrierKind::StatusNotifier));

    // The panel goes away: no tray under offscreen, so the item waits for a place.
    QElapsedTimer clock;
    clock.start();
    watcher.stop();
    ASSERT_TRUE(carriedBy(*item, StatusItemCarrierKind::None));
    // The wait above allows three seconds, so this is the tighter limit.
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_EQ(item->statusNotifierItem()->state(), StatusNotifierItem::State::NoWatcher);
    EXPECT_EQ(console.lines().size(), 1) << console.lines().join('\n').toStdString();

    // It comes back, with the current label.
    item->setTitle("24:40");
    // The title changed while nothing carried the item, so the label read below must come from the
    // current title and not from the last one sent.
    ASSERT_TRUE(watcher.start());
    ASSERT_TRUE(carriedBy(*item, StatusItemCarrierKind::StatusNotifier));
    EXPECT_EQ(watcher.property("XAyatanaLabel"), std::optional<QVariant>("24:40"));
}

TEST_F(StatusNotifierTest, AWatcherThatRefusesOrNeverAnswersIsGivenUpWithinTwoSeconds)
{
    // An error reply and no reply at all must end the same way: state Refused, no carrier, one
    // console line. The capture is made anew in each round, so the count starts from zero.
    for (auto answer : {TestStatusNotifierWatcher::Answer::Error, TestStatusNotifierWatcher::Answer::Never}) {
        platform::Console::Capture console;
        TestStatusNotifierWatcher watcher(answer);
        ASSERT_TRUE(watcher.start());
        QElapsedTimer clock;
        clock.start();
        // Made after the clock starts, so the two seconds include the item's construction.
        auto item = makeItem();
        ASSERT_TRUE(waitFor([&] { return item->statusNotifierItem()->state() == StatusNotifierItem::State::Refused; },
                            2000));
        EXPECT_LT(clock.elapsed(), 2000);
        EXPECT_EQ(item->carrier(), StatusItemCarrierKind::None);
        ASSERT_EQ(console.lines().size(), 1);
        EXPECT_TRUE(console.lines().first().startsWith("The status notifier watcher did not take the status item"));
    }
}

} // namespace
