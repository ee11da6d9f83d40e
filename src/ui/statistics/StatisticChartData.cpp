/*
 * Converts the store's text-keyed counts into bars, with helpers for day arithmetic and number
 * text. The two charts match keys in opposite ways: the hourly one parses each key and adds its
 * count to a bar, while the daily one walks the calendar and looks up each day's key. Either way,
 * a period without an entry keeps a bar of height 0.
 */
#include "ui/statistics/StatisticChartData.h"

#include "services/DateTexts.h"

#include <QLocale>

#include <algorithm>
#include <array>

namespace StatisticChartData {

QDateTime startOfLocalDay(const QDateTime& instant)
{
    return instant.toLocalTime().date().startOfDay();
}

BarChartData hourlyChart(const Stats& perHour)
{
    BarChartData data{QStringLiteral("Intervals by Hour"), {}};
    std::array<double, 24> counts{};
    for (auto it = perHour.cbegin(); it != perHour.cend(); ++it) {
        const auto start = DateTexts::parseInternetDateTime(it.key());
        // A key that does not parse is left out of the counts.
        if (!start)
            continue;
        counts[std::size_t(start->toLocalTime().time().hour())] += double(it.value().count);
    }
    for (int h = 0; h < 24; ++h)
        data.entries.append(BarEntry{double(h), counts[std::size_t(h)]});
    return data;
}

std::optional<int> wholeDaysBetween(const QDateTime& start, const QDateTime& end)
{
    if (!start.isValid() || !end.isValid() || end < start)
        return std::nullopt;
    const QDateTime localStart = start.toLocalTime();
    qint64 days = localStart.date().daysTo(end.toLocalTime().date());
    // The date difference ignores clock time, so step back while the start's clock time passes
    // `end`: Monday 18:00 to Wednesday 09:00 is two dates apart but one whole day.
    while (days > 0 && localStart.addDays(days) > end)
        --days;
    return int(days);
}

std::optional<BarChartData> dailyChart(const QDateTime& start, const QDateTime& end, const Stats& perDay)
{
    const auto days = wholeDaysBetween(start, end);
    if (!days)
        return std::nullopt;
    BarChartData data{QStringLiteral("Intervals"), {}};
    const QDateTime localStart = start.toLocalTime();
    // Both ends are included, so 6 whole days give 7 bars.
    for (int i = 0; i <= *days; ++i) {
        const QDateTime day = localStart.addDays(i);
        if (!day.isValid())
            continue;
        // Elapsed time, not `i`: a 23-hour day puts the next bar at 0.958..., which still leads
        // back to its exact instant.
        const double x = double(start.msecsTo(day)) / 1000.0 / 86400.0;
        const auto found = perDay.constFind(DateTexts::localDayKey(day));
        data.entries.append(BarEntry{x, found == perDay.cend() ? 0.0 : double(found->count)});
    }
    std::stable_sort(data.entries.begin(), data.entries.end(),
                     [](const BarEntry& a, const BarEntry& b) { return a.x < b.x; });
    return data;
}

QString dayQueryEndText(const QDateTime& end)
{
    return DateTexts::internetDateTimeString(end).left(10);
}

QString decimalText(double value)
{
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    // "3" becomes "3.0", while "1e+20" stays as it is.
    if (!text.contains('.') && !text.contains('e') && !text.contains("inf") && !text.contains("nan"))
        text += ".0";
    return text;
}

} // namespace StatisticChartData
