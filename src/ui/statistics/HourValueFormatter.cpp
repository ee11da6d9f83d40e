/*
 * Labels a bar with its whole hour, checking the range first because the integer cast is undefined
 * outside it.
 */
#include "ui/statistics/HourValueFormatter.h"

#include <cmath>
#include <cstdint>

QString HourValueFormatter::stringForValue(double value) const
{
    // 2^63 itself does not fit; -2^63 does.
    if (!std::isfinite(value) || value >= 9223372036854775808.0 || value < -9223372036854775808.0)
        return {};
    return QString::number(std::int64_t(std::trunc(value))) + "h";
}
