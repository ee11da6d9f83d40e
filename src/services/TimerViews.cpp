/*
 * Writes a number of seconds as minutes and seconds, with minutes running on past 59.
 */
#include "services/TimerViews.h"

#include <cmath>
#include <cstdint>

QString formatTime(double seconds)
{
    // Converting NaN or infinity to an integer is undefined, so they count as 0. 3725.9 gives
    // "62:05".
    std::int64_t s = std::isfinite(seconds) ? static_cast<std::int64_t>(seconds) : 0;
    if (s < 0)
        s = 0;
    return QString::asprintf("%02lld:%02lld", static_cast<long long>(s / 60), static_cast<long long>(s % 60));
}
