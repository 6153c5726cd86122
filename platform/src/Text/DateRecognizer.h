#pragma once

#include "Text/CalendarWords.h"
#include "Text/TextTokens.h"
#include "VeilbrookPlatform/DataDetector.h"

#include <vector>

namespace veilbrook::detect {

// Dates written with digits (day, month and year in either order with "/", "-"
// or "." between them; ISO 8601 with its time), with English month names or
// abbreviations (optionally led by a weekday, with ordinal days), a weekday on
// its own, and a year where the words before it make it a year ("in 1984").
// A time written right after a date belongs to it. Plain numbers, versions and
// ratios are not dates.
class DateRecognizer {
public:
    std::vector<DataDetectorMatch> find(const TextTokens& tokens) const;
    // The same, with the calendar words of the tokens already read.
    std::vector<DataDetectorMatch> find(const TextTokens& tokens, const CalendarWords& words) const;
};

} // namespace veilbrook::detect
