#pragma once

#include "VeilbrookKit/DetectedEntity.h"
#include "VeilbrookKit/EntityReport.h"

#include <QString>

#include <cstddef>
#include <vector>

namespace veilbrook {

// What a redacting pass returns.
struct RedactionResult {
    // The input text with every replacement made.
    QString redactedText;
    // The findings that were given a token (`tokenLabel` set), ordered by
    // their start in the input text; ties keep input order.
    std::vector<DetectedEntity> entities;
    // Flagged findings that are switched off and lie in the text, unchanged
    // and in input order; their text stays in place.
    std::vector<DetectedEntity> flagged;
    // Where each token stands in `redactedText` (UTF-16 offsets), in order;
    // findings merged into one token give one range.
    std::vector<TextRange> tokenRanges;
    // Keyed pseudonyms made longer than the pseudonymiser's width so that no
    // two values share one (0 in the other mode and almost always).
    std::size_t lengthenedPseudonyms = 0;

    // One report row per tokened finding, positions over `scannedText` (the
    // text that was scanned, not the redacted one).
    std::vector<EntityReport> reportsOver(const QString& scannedText) const;
};

} // namespace veilbrook
