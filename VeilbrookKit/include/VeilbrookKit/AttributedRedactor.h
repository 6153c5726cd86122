#pragma once

#include "VeilbrookKit/DetectedEntity.h"
#include "VeilbrookKit/StyledText.h"

#include <vector>

namespace veilbrook {

// Puts the tokens of redacted findings into a styled text in place of the
// identifiers, so that a rich document keeps its formatting. Each token takes
// the style of the first character it replaces.
class AttributedRedactor {
public:
    AttributedRedactor() = delete;

    // Findings that are switched on, carry a token and lie in the text take
    // part; findings that overlap one already placed, or reach past the text,
    // are left out (their text stays). The argument is not changed.
    static StyledText apply(const std::vector<DetectedEntity>& findings, const StyledText& text);
};

} // namespace veilbrook
