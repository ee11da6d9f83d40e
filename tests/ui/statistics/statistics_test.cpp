/*
 * Checks the interval statistics from the labels and day arithmetic up to the drawn page.
 * Intervals are written to the fixture's store, a manual clock fixes "now", and the page loads one
 * of three ranges: today by hour, the last 7 days or the last 30. A load reaches the chart a turn
 * of the event loop later, so the fixture lets events run after opening a page or choosing a
 * range, before the bars are read. Dates are built in the local time zone, and the days on which
 * its clocks change are searched for rather than fixed, so what is covered depends on where the
 * tests run.
 */
#include "ui/statistics/StatisticViewController.h"

#include "app/DefaultsSetup.h"
#include "platform/Console.h"
#include "services/DateTexts.h"
#include "platform/UserDefaults.h"
#include "support/ManualClock.h"
#include "support/RealmManagerFixture.h"
#include "support/AccessibilityChecks.h"
#include "support/WidgetChecks.h"
#include "ui/statistics/BarChartView.h"
#include "ui/statistics/DateValueFormatter.h"
#include "ui/statistics/HourValueFormatter.h"
#include "ui/kit/SegmentedControl.h"
#include "ui/statistics/StatisticChartData.h"

#include <QAbstractButton>
#include <QBarCategoryAxis>
#include <QLabel>
#include <QLegend>
#include <QValueAxis>

#include <cmath>
#include <numeric>
#include <limits>

namespace {

QDateTime local(int y, int m, int d, int h, int min, int s = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min, s), Qt::LocalTime);
}

// Writes one interval in a transaction of its own. Only the date varies between calls; the fresh
// id keeps intervals with equal dates apart, and the 25 turns up again in the logged values.
void addIntervalAt(store::Store& s, const QDateTime& when)
{
    QMInterval i;
    i._id = store::ObjectId::generate();
    i.date = when;
    i.timestamp = 25;
    i.task_id = QStringLiteral("T");
    s.write([&] { s.add(i); });
}

// The day the clocks go forward and the day they go back in this zone this
// year, if it has such days.
std::optional<QDate> changeDay(bool forward)
{
    for (QDate d(2025, 1, 1); d.year() == 2025; d = d.addDays(1)) {
        // Compares the UTC offsets at the two midnights that bound the day. Going from 3600 to
        // 7200 gives +3600, so the clocks went forward during d; a negative result means they went
        // back.
        const int change = d.addDays(1).startOfDay().offsetFromUtc() - d.startOfDay().offsetFromUtc();
        if ((forward && change > 0) || (!forward && change < 0))
            return d;
    }
    return std::nullopt;
}

TEST(StatisticFormattersTest, HourLabelsTruncateAndRefuseWhatDoesNotFit)
{
    // Fractions are cut towards zero, so 13.9 gives "13h" and -0.5 gives "0h". NaN, infinity and
    // 1e19, which is beyond a 64-bit integer (about 9.2e18), give an empty label.
    const HourValueFormatter hours;
    const std::pair<double, const char*> cases[] = {
        {0, "0h"}, {23, "23h"}, {13.9, "13h"}, {-0.5, "0h"}, {-1.5, "-1h"},
        {std::nan(""), ""}, {std::numeric_limits<double>::infinity(), ""}, {1e19, ""},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(hours.stringForValue(value), text) << value;
}

TEST(StatisticFormattersTest, DateLabelsNameEachBarsDayAcrossClockChanges)
{
    // Ten days from each change day's eve: the labels go day by day, none twice.
    for (bool forward : {true, false}) {
        const auto day = changeDay(forward);
        if (!day)
            GTEST_SKIP() << "no daylight saving here";
        const QDateTime start = local(day->year(), day->month(), day->day(), 9, 30).addDays(-5);
        const QDateTime end = start.addDays(9);
        // No interval data is passed in, yet there is an entry for each of the ten days: days
        // without data still get a bar.
        const auto chart = StatisticChartData::dailyChart(start, end, {});
        ASSERT_TRUE(chart);
        ASSERT_EQ(chart->entries.size(), 10);
        // The formatter needs the start in seconds since the epoch, since an entry's x only counts
        // days from there.
        const DateValueFormatter formatter(double(start.toMSecsSinceEpoch()) / 1000.0);
        for (int i = 0; i < 10; ++i) {
            const BarEntry& e = chart->entries[i];
            // x is elapsed time in days of 24 hours. Nine calendar days last 215 hours when the
            // clocks go forward and 217 when they go back, so the last x is about 8.958 or 9.042,
            // at most 1/24 from the whole number.
            EXPECT_NEAR(e.x, i, 1.0 / 24 + 1e-9);
            EXPECT_EQ(formatter.stringForValue(e.x), start.addDays(i).toString("MM/dd")) << i;
        }
        // After the change the bars sit off whole numbers by the hour gained or lost.
        EXPECT_NE(chart->entries[9].x, 9.0);
    }
}

TEST(StatisticChartDataTest, WholeDaysAndDecimalTexts)
{
    const QDateTime now = local(2025, 6, 10, 14, 0);
    EXPECT_EQ(StatisticChartData::wholeDaysBetween(now.addDays(-6), now), 6);
    // One second short of six days counts as five, because only full days count. An end before the
    // start has no answer and gives nullopt, not a negative number.
    EXPECT_EQ(StatisticChartData::wholeDaysBetween(now.addDays(-6).addSecs(1), now), 5);
    EXPECT_EQ(StatisticChartData::wholeDaysBetween(now, now), 0);
    EXPECT_EQ(StatisticChartData::wholeDaysBetween(now, now.addSecs(-1)), std::nullopt);
    // Whole numbers keep one decimal, and others get the digits needed to read back the same
    // double, as 23/24 shows.
    EXPECT_EQ(StatisticChartData::decimalText(3), "3.0");
    EXPECT_EQ(StatisticChartData::decimalText(0.5), "0.5");
    EXPECT_EQ(StatisticChartData::decimalText(23.0 / 24), "0.9583333333333334");
    // The per-day query ends with the UTC date of the end.
    EXPECT_EQ(StatisticChartData::dayQueryEndText(QDateTime(QDate(2025, 6, 10), QTime(23, 30), Qt::UTC)),
              "2025-06-10");
}

class StatisticPageTest : public RealmManagerFixture
{
protected:
    void SetUp() override
    {
        RealmManagerFixture::SetUp();
        // The static runs the font registration once for the process and keeps its outcome for
        // later tests. registerFonts returns a value when it fails, hence the negation.
        static const bool fontsRegistered = !DefaultsSetup::registerFonts().has_value();
        ASSERT_TRUE(fontsRegistered);
    }
    void TearDown() override
    {
        // The page goes before the base fixture takes the store away. The style key lives in the
        // standard defaults, outside this fixture, so it is removed after each test to keep a dark
        // page from leaking into the next one.
        page.reset();
        platform::UserDefaults::standard().remove("AppleInterfaceStyle");
        RealmManagerFixture::TearDown();
    }

    StatisticViewController& open(const QDateTime& now)
    {
        clock = std::make_unique<ManualClock>(now.toUTC());
        page = std::make_unique<StatisticViewController>(*clock);
        page->resize(900, 640);
        page->show();
        settle();
        return *page;
    }
    void settle() { testsupport::processEventsFor(5); }
    // Clicks as a user would and then lets the queued update arrive, so that bars() shows the
    // chosen range and not the one before it.
    void choose(int segment)
    {
        page->timeSelectionSegmentedControl()->segment(segment)->click();
        settle();
    }
    QList<double> bars() const { return page->chartView()->barValues(); }

    std::unique_ptr<ManualClock> clock;
    std::unique_ptr<StatisticViewController> page;
};

TEST_F(StatisticPageTest, TodayCountsEachIntervalInItsLocalHourAlsoOnChangeDays)
{
    // An ordinary day is always tested; the change days are added where the zone has them.
    QList<QDate> days{QDate(2025, 6, 10)};
    for (bool forward : {true, false}) {
        if (auto d = changeDay(forward))
            days << *d;
    }
    for (const QDate& day : days) {
        SCOPED_TRACE(day.toString(Qt::ISODate).toStdString());
        // The store outlives the rounds of this loop, so the previous day's intervals are cleared
        // first.
        store->write([&] { store->removeAll<QMInterval>(); });
        addIntervalAt(*store, QDateTime(day, QTime(13, 40), Qt::LocalTime));
        // One minute before midnight and, below, midnight itself are the two ends of the day.
        // 23:59 is later than the page's "now" of 18:00 and is still counted, so the range is the
        // whole day.
        addIntervalAt(*store, QDateTime(day, QTime(23, 59), Qt::LocalTime));
        addIntervalAt(*store, QDateTime(day, QTime(0, 0), Qt::LocalTime));
        open(QDateTime(day, QTime(18, 0), Qt::LocalTime));
        const QList<double> values = bars();
        // There are 24 bars even on a day of 23 or 25 hours, as the bars stand for clock hours and
        // not for elapsed ones.
        ASSERT_EQ(values.size(), 24);
        for (int h = 0; h < 24; ++h)
            EXPECT_EQ(values[h], h == 13 || h == 23 || h == 0 ? 1.0 : 0.0) << "bar " << h;
        EXPECT_EQ(page->chartView()->dataSetLabel(), "Intervals by Hour");
        EXPECT_EQ(page->chartView()->xLabels().first(), "0h");
        EXPECT_EQ(page->chartView()->xLabels().last(), "23h");
    }
}

TEST_F(StatisticPageTest, EveryWayOfChoosingARangeLoadsItAndTheChartSaysWhatItShows)
{
    addIntervalAt(*store, local(2025, 6, 10, 13, 40));
    for (const testsupport::Way way : testsupport::allWays) {
        SCOPED_TRACE(testsupport::wayName(way));
        // A new page for each way starts on today's range, so choosing segment 1 is a real change
        // each time.
        open(local(2025, 6, 10, 18, 0));
        SegmentedControl* ranges = page->timeSelectionSegmentedControl();
        // The new title and bars are read right after this without a settle(), so the checks rely
        // on actOn letting the event loop run.
        ASSERT_TRUE(testsupport::actOn(ranges->segment(1), way));
        EXPECT_EQ(ranges->selectedSegment(), 1);
        EXPECT_EQ(page->titleLabel()->text(), "Intervals Count - Last 7 Days");
        EXPECT_EQ(bars().size(), 7);
        EXPECT_EQ(page->chartView()->accessibleDescription(),
                  "Intervals. 06/04: 0, 06/05: 0, 06/06: 0, 06/07: 0, 06/08: 0, 06/09: 0, 06/10: 1");
        ASSERT_TRUE(testsupport::actOn(ranges->segment(0), way));
        EXPECT_EQ(page->titleLabel()->text(), "Intervals Count - Today");
        EXPECT_EQ(bars().size(), 24);
        EXPECT_TRUE(page->chartView()->accessibleDescription().startsWith("Intervals by Hour. 0h: 0, 1h: 0"));
        EXPECT_TRUE(page->chartView()->accessibleDescription().contains(", 13h: 1, 14h: 0"));
    }
    // A click on the range on show loads it again; the program's own choice loads nothing.
    int loads = 0;
    // Counts the control's click signal. Clicking the segment already selected still sends it,
    // while setSelectedSegment does not.
    QObject::connect(page->timeSelectionSegmentedControl(), &SegmentedControl::segmentClicked, [&] { ++loads; });
    ASSERT_TRUE(testsupport::actOn(page->timeSelectionSegmentedControl()->segment(0), testsupport::Way::Mouse));
    EXPECT_EQ(loads, 1);
    page->timeSelectionSegmentedControl()->setSelectedSegment(2);
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(BarChartView::describeBars({}, {}, {}), "No data");
}

TEST_F(StatisticPageTest, TheRepeatedHourFillsOneBar)
{
    const auto day = changeDay(false);
    if (!day)
        GTEST_SKIP() << "no daylight saving here";
    // The two instants of the same local clock time on the day the clocks go back.
    const QDateTime firstPass = day->startOfDay().addSecs(0);
    QDateTime a, b;
    // Looks in steps of ten minutes for two instants less than two hours apart that show the same
    // local time. Only a repeated hour has such a pair: with clocks going from 3:00 back to 2:00,
    // a is the first 2:00 and b the one 3600 s later. The limit of 26 hours covers the 25-hour
    // day.
    for (qint64 s = 0; s < 26 * 3600; s += 600) {
        const QDateTime t = firstPass.addSecs(s);
        for (qint64 later = s + 600; later < s + 2 * 3600; later += 600) {
            const QDateTime u = firstPass.addSecs(later);
            if (t.toLocalTime().time() == u.toLocalTime().time()) {
                a = t;
                b = u;
                break;
            }
        }
        // The break above leaves only the inner loop; this one ends the search with the first pair
        // found.
        if (a.isValid())
            break;
    }
    ASSERT_TRUE(a.isValid());
    addIntervalAt(*store, a);
    addIntervalAt(*store, b);
    open(QDateTime(*day, QTime(20, 0), Qt::LocalTime));
    const int hour = a.toLocalTime().time().hour();
    const QList<double> values = bars();
    // value() gives 0 for an index out of range, so a chart with too few bars fails the check
    // instead of stopping the run.
    EXPECT_EQ(values.value(hour), 2.0);
    // The sum shows that neither interval was also counted in another bar or dropped.
    EXPECT_EQ(std::accumulate(values.begin(), values.end(), 0.0), 2.0);
}

TEST_F(StatisticPageTest, LastDaysCountFromTheClockTimeAndLabelEachDay)
{
    const QDateTime now = local(2025, 11, 20, 14, 0);
    // The range starts at 14:00 six days back and not at that day's midnight, so 13:00 is outside
    // it and 15:00 is inside.
    addIntervalAt(*store, now.addDays(-6).addSecs(-3600)); // six days ago, earlier than now: not counted
    addIntervalAt(*store, now.addDays(-6).addSecs(3600));  // six days ago, later: first bar
    addIntervalAt(*store, now.addSecs(-60));               // today: last bar
    open(now);
    platform::Console::Capture lines;
    choose(1);
    EXPECT_EQ(page->titleLabel()->text(), "Intervals Count - Last 7 Days");
    EXPECT_EQ(bars(), (QList<double>{1, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(page->chartView()->dataSetLabel(), "Intervals");
    EXPECT_EQ(page->chartView()->xLabels(),
              (QStringList{"11/14", "11/15", "11/16", "11/17", "11/18", "11/19", "11/20"}));
    const QString startText = DateTexts::internetDateTimeString(now.addDays(-6));
    const QString endText = DateTexts::internetDateTimeString(now);
    EXPECT_TRUE(lines.lines().contains("Fetching data for date range: " + startText + " to " + endText));
    // The day's single interval is logged as a count of 1 next to the 25 that addIntervalAt
    // stored.
    EXPECT_TRUE(lines.lines().contains("Key: 2025-11-14 - Value: (1, 25)"));
    EXPECT_TRUE(lines.lines().contains("Entry: 6.0 - 1.0"));
    EXPECT_TRUE(lines.lines().contains("Updating chart with 7 sorted entries. Data set label: 'Intervals'"));
    EXPECT_EQ(lines.lines().last(), "Chart updated on main thread.");

    choose(2);
    EXPECT_EQ(page->titleLabel()->text(), "Intervals Count - Last 30 Days");
    EXPECT_EQ(bars().size(), 30);
    // The range includes today, so 30 bars reach back 29 days: from 20 November to 22 October.
    EXPECT_EQ(page->chartView()->xLabels().first(), "10/22");

    // Nothing is followed while shown; choosing the same range again reloads.
    addIntervalAt(*store, now.addSecs(-30));
    EXPECT_EQ(bars().last(), 1.0);
    choose(2);
    EXPECT_EQ(bars().last(), 2.0);
    choose(0);
    EXPECT_EQ(page->titleLabel()->text(), "Intervals Count - Today");
    EXPECT_EQ(bars().size(), 24);
    // Both of today's intervals, at 13:59:00 and 13:59:30, fall into the hour bar 13.
    EXPECT_EQ(bars()[13], 2.0);
}

TEST_F(StatisticPageTest, EmptyOrMissingStoreDrawsBarsOfZero)
{
    open(local(2025, 6, 10, 9, 0));
    EXPECT_EQ(bars(), QList<double>(24, 0.0));
    choose(1);
    EXPECT_EQ(bars(), QList<double>(7, 0.0));
    // Takes the store away under an open page. The next loads find none and must still draw the
    // full number of bars, at zero.
    manager().realm.reset();
    choose(2);
    EXPECT_EQ(bars(), QList<double>(30, 0.0));
    choose(0);
    EXPECT_EQ(bars(), QList<double>(24, 0.0));
    EXPECT_EQ(page->chartView()->leftAxis()->min(), 0.0);
}

TEST_F(StatisticPageTest, DataArrivesALoopTurnLaterAndNeverReachesAGonePage)
{
    addIntervalAt(*store, local(2025, 6, 10, 8, 15));
    open(local(2025, 6, 10, 9, 0));
    // Clicks directly instead of using choose(), which would let the update arrive and hide the
    // delay that this test is about.
    page->timeSelectionSegmentedControl()->segment(1)->click();
    EXPECT_EQ(bars().size(), 24) << "the new data waits for the main loop";
    platform::Console::Capture lines;
    page->timeSelectionSegmentedControl()->segment(2)->click();
    // Destroys the page while updates are still queued. settle() then runs the loop turn in which
    // they would have arrived, and the test must come through it without the page.
    page.reset();
    settle();
    EXPECT_EQ(lines.lines().last(), "Chart updated on main thread.");
}

TEST_F(StatisticPageTest, StyleIsSetOnceAndKeptAcrossLoads)
{
    open(local(2025, 6, 10, 9, 0));
    // A second load after the one made by open(), so a style that a load put back to its default
    // would show in the checks below.
    choose(2);
    const BarChartView* chart = page->chartView();
    EXPECT_FALSE(chart->xAxis()->isGridLineVisible());
    EXPECT_FALSE(chart->leftAxis()->isGridLineVisible());
    EXPECT_FALSE(chart->rightAxis()->isGridLineVisible());
    EXPECT_FALSE(chart->chart()->legend()->isVisible());
    EXPECT_EQ(chart->xAxis()->labelsAngle(), -45);
    EXPECT_EQ(chart->chart()->axes(Qt::Horizontal).first()->alignment(), Qt::AlignBottom);
    EXPECT_EQ(chart->leftAxis()->min(), 0.0);
    EXPECT_EQ(chart->rightAxis()->min(), 0.0);
    EXPECT_EQ(chart->rightAxis()->alignment(), Qt::AlignRight);
}

// One look of the page; the name ends up in the test's name and in that of the rendered picture.
struct Mode
{
    const char* name;
    bool dark;
};

class StatisticPageLookTest : public StatisticPageTest, public ::testing::WithParamInterface<Mode>
{
};

TEST_P(StatisticPageLookTest, ThePageShowsItsRangesTitleAndChart)
{
    // Set before the page is opened, so that it is built in this style. The fixture's TearDown
    // removes the key.
    if (GetParam().dark)
        platform::UserDefaults::standard().set("AppleInterfaceStyle", "Dark");
    const QDateTime now = local(2025, 11, 20, 14, 0);
    // Each day back gets one interval more, from 1 today to 7 six days ago, all shortly before
    // 14:00. Those of the sixth day lie just before the start of the 7-day range, so they appear
    // only in the 30-day chart.
    for (int d = 0; d < 7; ++d) {
        for (int n = 0; n <= d; ++n)
            addIntervalAt(*store, now.addDays(-d).addSecs(-60 * (n + 1)));
    }
    open(now);
    for (int segment = 0; segment < 3; ++segment) {
        choose(segment);
        const QImage picture = testsupport::render(
            page.get(), QString("statistics-%1-%2").arg(segment).arg(GetParam().name));
        const QStringList texts = testsupport::visibleTexts(page.get());
        for (const QString& label : StatisticViewController::segmentLabels())
            EXPECT_TRUE(texts.contains(label)) << label.toStdString();
        EXPECT_TRUE(texts.contains(StatisticViewController::segmentTitles()[segment]));
        EXPECT_EQ(testsupport::clippedTexts(page.get()), QStringList());
        // The layout: selector 20 from the top and sides; title below; chart 20 from sides and bottom.
        const QRect selector = page->timeSelectionSegmentedControl()->geometry();
        EXPECT_EQ(selector.top(), 20);
        EXPECT_EQ(selector.left(), 20);
        // right() is the last column inside the selector, so the extra 1 is taken off to get the
        // free space of 20.
        EXPECT_EQ(page->width() - selector.right() - 1, 20);
        EXPECT_EQ(page->titleLabel()->geometry().top(), selector.bottom() + 1 + 10);
        const QRect chart = page->chartView()->geometry();
        EXPECT_EQ(chart.top(), page->titleLabel()->geometry().bottom() + 1 + 10);
        EXPECT_EQ(page->height() - chart.bottom() - 1, 20);
        // x = 5 lies in the 20 wide margin, so this pixel shows the page's own background and
        // nothing of the chart.
        EXPECT_EQ(picture.pixelColor(5, page->height() / 2).name(), GetParam().dark ? "#1c2021" : "#f5f7f8");
    }
}

// The generator turns the mode's name into the end of the test name. GoogleTest needs these to be
// unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Modes, StatisticPageLookTest, ::testing::Values(Mode{"light", false}, Mode{"dark", true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
