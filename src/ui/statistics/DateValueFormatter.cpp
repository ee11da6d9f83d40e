/*
 * Turns an x counted in days into date text by way of an instant in whole milliseconds.
 */
#include "ui/statistics/DateValueFormatter.h"

#include "services/DateTexts.h"

#include <QDateTime>

#include <cmath>

QString DateValueFormatter::stringForValue(double value) const
{
    const double seconds = referenceTimeInterval + value * 86400.0;
    if (!std::isfinite(seconds))
        return {};
    // Rounding absorbs the error of a day fraction: 0.9583333333333334 days gives back 82800 s.
    const QDateTime instant = QDateTime::fromMSecsSinceEpoch(qint64(std::llround(seconds * 1000.0)), Qt::UTC);
    return DateTexts::formatDate(instant, dateFormat).value_or(QString());
}
