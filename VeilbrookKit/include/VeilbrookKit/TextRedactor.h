#pragma once

#include "VeilbrookKit/DetectedEntity.h"
#include "VeilbrookKit/HeldFindings.h"
#include "VeilbrookKit/OutputMode.h"
#include "VeilbrookKit/Pseudonymiser.h"
#include "VeilbrookKit/RedactionResult.h"

#include <QStringView>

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

    // Hands the redacted text of `text` (the text the plan was made for) to
    // `sink` in order, a stretch at a time; stretches end only at cluster
    // boundaries. Stops and returns false as soon as the sink does.
    bool write(const QString& text, const std::function<bool(QStringView)>& sink) const;
    // The same, with each token handed to `tokenSink` as its place in `tokens`.
    bool write(const QString& text, const std::function<bool(QStringView)>& sink,
        const std::function<bool(std::uint32_t)>& tokenSink) const;
};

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
