/*
 * Splits a rounded number of seconds into padded hours, minutes and seconds by whole-number
 * division.
 */
#include "Video/VideoTimecode.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace veilbrook {

QString hmsTimecode(double seconds)
{
    double rounded = std::isfinite(seconds) ? std::round(seconds) : 0;
    // Beyond any real clip; keeps the conversion below defined.
    rounded = std::clamp(rounded, 0.0, 1e15);
    // For 3725.6 the total is 3726: 1 hour, 126 / 60 = 2 minutes and 3726 % 60 = 6 seconds, read
    // as 01:02:06.
    const auto total = static_cast<std::int64_t>(rounded);
    const std::int64_t hours = total / 3600;
    const std::int64_t minutes = (total - hours * 3600) / 60;
    const std::int64_t secs = total % 60;
    return QStringLiteral("%1:%2:%3")
        .arg(hours, 2, 10, QLatin1Char('0'))
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(secs, 2, 10, QLatin1Char('0'));
}

} // namespace veilbrook
