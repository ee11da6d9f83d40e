/*
 * Builds the statistics page and fills its chart for the chosen range. A click on the range
 * selector reaches timeSelectionChanged, which sets the title and starts the hourly or the daily
 * load. Each load queries the store and computes the bars at once, then hands them to the main
 * queue, where a block gives the chart its data and formatter and tells it to redraw. Setup ends
 * up on the same path, since it loads today's hours itself.
 */
#include "ui/statistics/StatisticViewController.h"

#include "platform/Anchors.h"
#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/Fonts.h"
#include "platform/MainQueue.h"
#include "services/DateTexts.h"
#include "services/RealmManager.h"
#include "ui/kit/DefaultLabelColor.h"
#include "ui/statistics/BarChartView.h"
#include "ui/statistics/DateValueFormatter.h"
#include "ui/statistics/HourValueFormatter.h"
#include "ui/kit/SegmentedControl.h"
#include "ui/statistics/StatisticChartData.h"

#include <QLabel>
#include <QPointer>

using platform::Anchor;
using platform::Console::print;

namespace {

// The gap between the range selector and the title.
constexpr double titleGap = 10;

} // namespace

const QStringList& StatisticViewController::segmentLabels()
{
    static const QStringList labels{"Today", "Last 7 Days", "Last 30 Days"};
    return labels;
}

const QStringList& StatisticViewController::segmentTitles()
{
    static const QStringList titles{"Intervals Count - Today", "Intervals Count - Last 7 Days",
                                    "Intervals Count - Last 30 Days"};
    return titles;
}

StatisticViewController::StatisticViewController() : StatisticViewController(platform::Clock::system()) {}

// The clock is held by reference, so it must outlive the page. The title label is made here
// because setupUI already styles and anchors it.
StatisticViewController::StatisticViewController(platform::Clock& clock, QWidget* parent)
    : MainViewViewController(parent), m_clock(clock), m_titleLabel(new QLabel(segmentTitles()[0], this))
{
    setupUI();
}

void StatisticViewController::setupUI()
{
    m_timeSelectionSegmentedControl = new SegmentedControl(segmentLabels(), this);
    m_timeSelectionSegmentedControl->setAccessibleName(tr("Range"));
    connect(m_timeSelectionSegmentedControl, &SegmentedControl::segmentClicked, this,
            &StatisticViewController::timeSelectionChanged);
    m_timeSelectionSegmentedControl->setSelectedSegment(0);
    // The chart view has to exist before the constraints, the first load and the styling below,
    // which all use it.
    m_chartView = new BarChartView(this);
    setupTitleLabel();
    setupConstraints();
    loadHourlyChart(m_clock.now());
    styleChart();
}

void StatisticViewController::setupTitleLabel()
{
    QFont font = platform::Fonts::system(15);
    font.setWeight(QFont::Medium);
    m_titleLabel->setFont(font);
    m_titleLabel->setAlignment(Qt::AlignCenter);
    applyDefaultLabelStyle(m_titleLabel);
}

void StatisticViewController::setupConstraints()
{
    platform::Anchors::make(m_timeSelectionSegmentedControl, {Anchor::top(20), Anchor::left(20), Anchor::right(-20)});
    // The parts hang in a chain: the title from the selector's bottom edge, the chart from the
    // title's. The chart's own bottom is tied to the page, so it takes up the remaining height.
    platform::Anchors::make(m_titleLabel, {Anchor::centerX(),
                                           Anchor::top(titleGap).to(m_timeSelectionSegmentedControl,
                                                                    Anchor::Attribute::Bottom)});
    platform::Anchors::make(m_chartView, {Anchor::top(10).to(m_titleLabel, Anchor::Attribute::Bottom), Anchor::left(20),
                                          Anchor::right(-20), Anchor::bottom(-20)});
}

void StatisticViewController::styleChart()
{
    BarChartView::Style style;
    style.xGridLines = false;
    style.leftGridLines = false;
    style.rightGridLines = false;
    style.legendEnabled = false;
    style.xLabelRotation = -45;
    style.leftAxisMinimum = 0;
    style.rightAxisMinimum = 0;
    m_chartView->setStyle(style);
}

void StatisticViewController::timeSelectionChanged(int segment)
{
    // Checked before the index is used; a segment without a title leaves both title and chart as
    // they were.
    if (segment < 0 || segment >= segmentTitles().size())
        return;
    m_titleLabel->setText(segmentTitles()[segment]);
    switch (segment) {
    case 0:
        loadHourlyChart(m_clock.now());
        break;
    case 1:
        // Today is one of the seven days, so the range starts 6 days back; likewise 29 for thirty.
        showLastDays(-6);
        break;
    case 2:
        showLastDays(-29);
        break;
    }
}

void StatisticViewController::loadHourlyChart(const QDateTime& instant)
{
    const QDateTime start = StatisticChartData::startOfLocalDay(instant);
    // The query starts at local midnight, written as text, so the hours asked for are those of the
    // local day.
    const auto perHour = RealmManager::shared().intervalsPerHour(DateTexts::internetDateTimeString(start));
    auto data = StatisticChartData::hourlyChart(perHour);
    // The page may be destroyed before the block runs; the guarded pointer is then null and the
    // block does nothing.
    QPointer<StatisticViewController> page(this);
    platform::MainQueue::async([page, data = std::move(data)] {
        if (!page)
            return;
        page->m_chartView->setData(data);
        page->m_chartView->setXAxisValueFormatter(std::make_unique<HourValueFormatter>());
        // Comes last, because the data and formatter set above show only from this call on.
        page->m_chartView->notifyDataSetChanged();
    });
}

void StatisticViewController::showLastDays(int dayOffset)
{
    // The clock is read once, so that both ends of the range come from the same instant.
    const QDateTime now = m_clock.now();
    // Moves by calendar days and keeps the local clock time: at 15:00 an offset of -6 starts at
    // 15:00 six days earlier, which makes 6 whole days and so 7 bars.
    const QDateTime start = now.toLocalTime().addDays(dayOffset);
    if (!start.isValid())
        return;
    loadDailyChart(start, now);
}

void StatisticViewController::loadDailyChart(const QDateTime& start, const QDateTime& end)
{
    // Turns away an invalid or reversed range before the store is asked; the chart then keeps what
    // it shows.
    if (!StatisticChartData::wholeDaysBetween(start, end))
        return;
    const QString startText = DateTexts::internetDateTimeString(start);
    const QString endText = DateTexts::internetDateTimeString(end);
    print("Fetching data for date range: " + startText + " to " + endText);
    // The two bounds differ in form: the start is a full date and time, the end only a date.
    const auto perDay = RealmManager::shared().intervalsPerDay(startText, StatisticChartData::dayQueryEndText(end));
    print("Fetched interval data for " + QString::number(perDay.size()) + " days between " + startText + " and " +
          endText);
    for (auto it = perDay.cbegin(); it != perDay.cend(); ++it) {
        print("Key: " + it.key() + " - Value: (" + QString::number(it.value().count) + ", " +
              QString::number(it.value().total) + ")");
    }
    // May hold more bars than the store returned days, since days without an entry are added with
    // a count of 0.
    auto data = StatisticChartData::dailyChart(start, end, perDay);
    if (!data)
        return;
    for (const BarEntry& entry : data->entries)
        print("Entry: " + StatisticChartData::decimalText(entry.x) + " - " + StatisticChartData::decimalText(entry.y));
    print("Updating chart with " + QString::number(data->entries.size()) + " sorted entries. Data set label: '" +
          (data->label.isEmpty() ? QStringLiteral("N/A") : data->label) + "'");
    QPointer<StatisticViewController> page(this);
    // Must be the same start that the bars' x values are measured from, as the formatter adds x
    // days to it: x = 1 is labelled with the date 86400 s after this instant.
    const double reference = double(start.toMSecsSinceEpoch()) / 1000.0;
    platform::MainQueue::async([page, reference, data = std::move(*data)] {
        if (page) {
            page->m_chartView->setData(data);
            page->m_chartView->setXAxisValueFormatter(std::make_unique<DateValueFormatter>(reference));
            page->m_chartView->notifyDataSetChanged();
        }
        // Printed even when the page is gone and no chart was updated.
        print("Chart updated on main thread.");
    });
}
