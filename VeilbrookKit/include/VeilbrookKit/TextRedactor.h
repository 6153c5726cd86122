#pragma once

#include "VeilbrookKit/DetectedEntity.h"
#include "VeilbrookKit/HeldFindings.h"
#include "VeilbrookKit/OutputMode.h"
#include "VeilbrookKit/Pseudonymiser.h"
#include "VeilbrookKit/RedactionPlan.h"
#include "VeilbrookKit/RedactionResult.h"

#include <vector>

namespace veilbrook {

// Replaces every enabled text finding with a token: "[PREFIX_n]", numbered
// per prefix from 1 in order of first appearance (the same value under the
// same prefix reuses its token), or, in pseudonymise mode with a
// pseudonymiser, the keyed pseudonym. Stateless: numbering restarts each call.
//
// Findings whose ranges overlap are replaced by the union of their ranges, so
// no part of an identifier is left in clear; the union carries the token of
// the finding that starts last (the first one applied). A finding whose range
// is not part of the text takes no part.
class TextRedactor {
public:
    RedactionResult redact(const QString& text, const std::vector<DetectedEntity>& entities, OutputMode mode,
        const Pseudonymiser* pseudonymiser = nullptr) const;
    // The same, taking the findings over (no copy of each).
    RedactionResult redact(const QString& text, std::vector<DetectedEntity>&& entities, OutputMode mode,
        const Pseudonymiser* pseudonymiser = nullptr) const;
    // The same redaction, without making the redacted text.
    RedactionPlan plan(const QString& text, std::vector<DetectedEntity>&& entities, OutputMode mode,
        const Pseudonymiser* pseudonymiser = nullptr) const;
    // The same over held findings, whose rows are never made whole: the
    // plan's `held` and `tokenedRows` stand for its `entities` (its
    // `flagged` stays empty), with the same tokens and replacements.
    RedactionPlan plan(const QString& text, HeldFindings&& findings, OutputMode mode,
        const Pseudonymiser* pseudonymiser = nullptr) const;
};

} // namespace veilbrook
