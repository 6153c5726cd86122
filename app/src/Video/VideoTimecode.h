#pragma once

#include <QString>

namespace veilbrook {

// Seconds as "HH:MM:SS", rounded to the nearest second (halves away from
// zero). Hours are not wrapped and take more digits past 99; a negative
// time, or one that is not a finite number, reads 00:00:00.
QString hmsTimecode(double seconds);

} // namespace veilbrook
