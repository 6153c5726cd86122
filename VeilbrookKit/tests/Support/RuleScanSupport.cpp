/*
 * Builds the bundled rules once, on the first call, for later callers to share, and reduces a
 * detector's entities to plain comparable values in the order reported.
 */
#include "Support/RuleScanSupport.h"

namespace veilbrook::testing {

const Bundled& bundled()
{
    static const Bundled b;
    return b;
}

std::vector<Finding> findings(const RegexRulesetDetector& detector, const QString& text)
{
    std::vector<Finding> out;
    for (const DetectedEntity& e : detector.detect(DetectionInput::text(text), {})) {
        const TextRange range = e.locus.range();
        out.push_back({ e.type, range.start, range.end, e.confidence, e.disposition });
    }
    return out;
}

} // namespace veilbrook::testing
