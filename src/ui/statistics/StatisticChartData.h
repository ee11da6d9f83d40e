#pragma once

#include "services/RealmManager.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

// One bar: its place on the x axis and its height.
struct BarEntry
{
    double x = 0;
    double y = 0;
    bool operator==(const BarEntry&) const = default;
};

// What the chart shows: one labelled data set of bars.
struct BarChartData
{
    QString label;
    QList<BarEntry> entries;
};

// How the statistics page turns the store's per-hour and per-day answers into
// bars. Everything is in the local time zone.
namespace StatisticChartData {

using Stats = QMap<QString, RealmManager::IntervalStats>;

// The start of the local day that holds the instant.
QDateTime startOfLocalDay(const QDateTime& instant);

// "Intervals by Hour": 24 bars, bar h counting every interval of local hour h.
// The store keys each hour by the UTC text of its start, so on the day the
// clocks go back both halves of the repeated hour land in one bar, and on the
// day they go forward the skipped hour's bar stays empty.
BarChartData hourlyChart(const Stats& perHour);

// Whole calendar days from `start` to `end` (start + n days is not later than
// `end`); none when `end` lies before `start` or either is invalid.
std::optional<int> wholeDaysBetween(const QDateTime& start, const QDateTime& end);

// "Intervals": one bar per calendar day from `start` to `end` (start + i days,
// same clock time), at x = days since `start` (off by 1/24 after a clock change),
// sorted by x. None when there is no such range.
std::optional<BarChartData> dailyChart(const QDateTime& start, const QDateTime& end, const Stats& perDay);

// The per-day query's second text: the UTC calendar date of `end`.
QString dayQueryEndText(const QDateTime& end);

// A double in its shortest form with at least one decimal place ("3.0", "0.9583333333333334").
QString decimalText(double value);

} // namespace StatisticChartData
