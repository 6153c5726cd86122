#pragma once

#include "VeilbrookPlatform/DataDetector.h"

#include <cstddef>
#include <vector>

namespace veilbrook::detect {

// The matches of several recognizers, overlaps settled: where matches share
// characters the longest stays, then the kind ranked first (link, date, phone
// number, address), then the one found first. `ends` closes each
// recognizer's part of `all`. The matches kept come by start.
std::vector<DataDetectorMatch> withoutOverlaps(
    std::vector<DataDetectorMatch> all, const std::vector<std::size_t>& ends);

} // namespace veilbrook::detect
