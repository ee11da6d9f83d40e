#pragma once

#include "ui/kit/MainViewViewController.h"

#include <QDateTime>

class BarChartView;
class QLabel;
class SegmentedControl;

namespace platform {
class Clock;
}

// The Statistic page: finished intervals per hour of today, or per day over the
// last 7 or 30 days, as a bar chart. Read from the store each time a range is
// chosen; the page does not follow the store while shown.
class StatisticViewController : public MainViewViewController
{
    Q_OBJECT
public:
    explicit StatisticViewController(platform::Clock& clock, QWidget* parent = nullptr);
    StatisticViewController();

    SegmentedControl* timeSelectionSegmentedControl() const { return m_timeSelectionSegmentedControl; }
    BarChartView* chartView() const { return m_chartView; }
    QLabel* titleLabel() const { return m_titleLabel; }

    // The action of the segmented control: shows the segment's title and chart.
    void timeSelectionChanged(int segment);
    // The 24 hourly bars of the local day that holds the instant.
    void loadHourlyChart(const QDateTime& instant);
    // The daily bars from the current instant moved by `dayOffset` calendar days to now.
    void showLastDays(int dayOffset);
    void loadDailyChart(const QDateTime& start, const QDateTime& end);

    static const QStringList& segmentLabels();
    static const QStringList& segmentTitles();

private:
    void setupUI();
    void setupTitleLabel();
    void setupConstraints();
    void styleChart();

    platform::Clock& m_clock;
    SegmentedControl* m_timeSelectionSegmentedControl = nullptr;
    BarChartView* m_chartView = nullptr;
    QLabel* m_titleLabel;
};
