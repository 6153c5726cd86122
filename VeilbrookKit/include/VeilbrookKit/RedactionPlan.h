#pragma once

#include "VeilbrookKit/DetectedEntity.h"
#include "VeilbrookKit/HeldFindings.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace veilbrook {

// A redaction worked out but not yet written: the findings as a result holds
// them, and the stretches of the text that tokens replace. The redacted text
// is made from the original text and these stretches, so it can be written
// out a stretch at a time instead of being held whole.
struct RedactionPlan {
    // Every token the plan gives, each once; the rows and stretches below
    // point into this list.
    std::vector<QString> tokens;
    // One stretch of the original text (UTF-16, whole clusters, end
    // exclusive) and its token.
    struct Replacement {
        std::uint32_t start;
        std::uint32_t end;
        std::uint32_t token;
    };
    // As RedactionResult::entities and ::flagged.
    std::vector<DetectedEntity> entities;
    std::vector<DetectedEntity> flagged;
    // A plan made from held findings has those instead, with the rows that
    // were given a token in the order `entities` would hold them.
    struct TokenedRow {
        std::uint32_t row;
        std::uint32_t token;
    };
    HeldFindings held;
    std::vector<TokenedRow> tokenedRows;
    // In ascending order, never overlapping.
    std::vector<Replacement> replacements;
    // Keyed pseudonyms made longer than the pseudonymiser's width so that no
    // two values share one (0 in the other mode and almost always).
    std::size_t lengthenedPseudonyms = 0;

    // Where the bytes of a written text go, in order; false stops the writing.
    using ByteSink = std::function<bool(const char* bytes, std::size_t size)>;
    // Writes the redacted text of `text` (the text the plan was made for) as
    // UTF-8 to `sink`, a slice at a time, so the redacted text is never held
    // whole. A long text is encoded a slice per core. Stops and returns false
    // as soon as the sink does, or when memory runs out once writing began.
    bool writeUtf8(const QString& text, const ByteSink& sink) const;
};

} // namespace veilbrook
