/*
 * Detects and redacts text in static functions that touch no member, and keeps the input, findings
 * and output as state. detect passes its findings through switchByPolicy to redact and records the
 * mode, categories and key used, which madeUnder later compares with the current ones.
 * m_generation ties a pending redaction to the findings: beginPendingRedaction returns it as a
 * mark, and stillAwaits accepts only the latest.
 */
#include "Workspace/TextRoad.h"

#include "VeilbrookAppKit/RedactionCategory.h"
#include "VeilbrookKit/RedactionPipeline.h"
#include "VeilbrookKit/TextRedactor.h"
#include "Workspace/AssignChanged.h"

#include <map>
#include <utility>

namespace veilbrook {

void TextRoad::switchByPolicy(std::vector<DetectedEntity>& findings, const QString& disabled)
{
    // Remembers the answer for each category, so the policy is asked once per category rather than
    // once per finding.
    std::map<RedactionCategory, bool> allowed;
    for (auto& finding : findings) {
        const RedactionCategory category = RedactionCategories::of(finding.type);
        auto known = allowed.find(category);
        if (known == allowed.end())
            known = allowed.emplace(category, RedactionPolicy::applies(category, disabled)).first;
        finding.isEnabled = known->second;
    }
}

TextRedaction TextRoad::redact(const QString& text, const std::vector<DetectedEntity>& findings, OutputMode mode,
    const Pseudonymiser* pseudonymiser)
{
    RedactionResult result = TextRedactor().redact(text, findings, mode, pseudonymiser);
    TextRedaction redaction;
    redaction.tokens.reserve(qsizetype(result.entities.size()));
    // A replaced finding without a token label still gets an entry, with an empty string.
    for (const auto& replaced : result.entities)
        redaction.tokens.insert(replaced.id, replaced.tokenLabel.value_or(QString()));
    redaction.text = std::move(result.redactedText);
    redaction.tokenRanges = std::move(result.tokenRanges);
    return redaction;
}

TextDetection TextRoad::detect(const RedactionPipeline& pipeline, const QString& text, OutputMode mode, bool withheld,
    const Pseudonymiser* pseudonymiser, const QString& disabled)
{
    TextDetection detection;
    detection.findings = pipeline.detect(text);
    switchByPolicy(detection.findings, disabled);
    detection.mode = mode;
    detection.disabledCategories = disabled;
    // Recorded even when the output is withheld, so madeUnder can still compare keys.
    if (pseudonymiser)
        detection.pseudonymKey = pseudonymiser->key();
    if (!withheld)
        detection.redaction = redact(text, detection.findings, mode, pseudonymiser);
    return detection;
}

bool TextRoad::madeUnder(const TextDetection& detection, OutputMode mode, const QString& disabled, bool withheld,
    const Pseudonymiser* current)
{
    // A detection that recorded no key matches whatever is current; one that did fails when
    // current is null.
    const bool sameKey = !detection.pseudonymKey || (current && current->key() == *detection.pseudonymKey);
    // With withheld true, a detection that carries a redaction no longer holds, and neither does
    // one without a redaction once withheld is false.
    return detection.mode == mode && detection.disabledCategories == disabled
        && detection.redaction.has_value() == !withheld && sameKey;
}

bool TextRoad::setInput(const QString& text)
{
    return assignChanged(m_input, text);
}

void TextRoad::setFindings(std::vector<DetectedEntity> findings)
{
    // Outdates the mark but leaves m_redactionPending set, so the output stays withheld until
    // dropPendingRedaction clears it.
    ++m_generation;
    m_findings = std::move(findings);
}

bool TextRoad::dropPendingRedaction()
{
    const bool was = m_redactionPending;
    m_redactionPending = false;
    ++m_generation;
    return was;
}

bool TextRoad::setRedacted(const QString& text)
{
    return assignChanged(m_redacted, text);
}

bool TextRoad::setTokenRanges(std::vector<TextRange> tokenRanges)
{
    return assignChanged(m_tokenRanges, std::move(tokenRanges));
}

bool TextRoad::setTokens(const QHash<QUuid, QString>& tokens)
{
    return assignChanged(m_tokens, tokens);
}

bool TextRoad::setProcessedInput(const QString& text)
{
    return assignChanged(m_processedInput, text);
}

quint64 TextRoad::beginPendingRedaction()
{
    m_redactionPending = true;
    return ++m_generation;
}

bool TextRoad::offersOutput(bool final) const
{
    // An empty output is refused even when final is set.
    if (m_redacted.isEmpty() || m_redactionPending)
        return false;
    // While the current text still awaits its detection the previous
    // input's output is not offered.
    return final || m_processedInput == m_input;
}

} // namespace veilbrook
