/*
 * Asks a language model for the identifiers in a text and turns its answer into located findings.
 * The detector uses only the value, type and confidence of an answer, so detect finds the position
 * itself: nextOccurrence searches the text for the value, and the range found is claimed before
 * the next value is placed. Text that is missing or empty, or a model that is not available, gives
 * an empty result rather than an error.
 */
#include "VeilbrookKit/FoundationModelDetector.h"

#include "VeilbrookKit/LLMPrompt.h"

#include <algorithm>
#include <cmath>

namespace veilbrook {

// A null model stands for LanguageModel::system(), and an empty path makes detect load the prompt
// from the library's resources.
FoundationModelDetector::FoundationModelDetector(LanguageModelPtr model, QString promptPath)
    : m_model(model ? std::move(model) : LanguageModel::system())
    , m_promptPath(std::move(promptPath))
{
}

bool FoundationModelDetector::isAvailable(const LanguageModel& model)
{
    return model.availability() == LanguageModelAvailability::available;
}

bool FoundationModelDetector::isAvailable()
{
    return isAvailable(*LanguageModel::system());
}

std::optional<QString> FoundationModelDetector::offNotice(LanguageModelAvailability availability)
{
    switch (availability) {
    case LanguageModelAvailability::appleIntelligenceNotEnabled:
        return QStringLiteral("Apple Intelligence is off. Turn it on in System Settings to add smarter, context-aware "
                              "detection \u2014 core redaction already works without it.");
    case LanguageModelAvailability::modelNotReady:
        return QStringLiteral("Apple Intelligence is downloading its model. Smarter detection turns on automatically "
                              "once it's ready.");
    case LanguageModelAvailability::available:
    case LanguageModelAvailability::deviceNotEligible:
    case LanguageModelAvailability::otherReason:
        break;
    }
    return std::nullopt;
}

std::optional<QString> FoundationModelDetector::offNotice()
{
    return offNotice(LanguageModel::system()->availability());
}

// Finds the first exact, case-sensitive match that overlaps no claimed range, resuming after the
// end of a taken match. With "John met John" and [0, 4) claimed, the match at 0 is taken, the
// search resumes at 4 and returns [9, 13). An empty value has no occurrence.
std::optional<TextRange> FoundationModelDetector::nextOccurrence(
    const QString& value, const QString& text, const std::vector<TextRange>& claimed)
{
    if (value.isEmpty())
        return std::nullopt;
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = text.indexOf(value, from, Qt::CaseSensitive);
        if (at < 0)
            return std::nullopt;
        const TextRange match { at, at + value.size() };
        const bool taken = std::any_of(
            claimed.begin(), claimed.end(), [&](const TextRange& c) { return !c.isEmpty() && match.overlaps(c); });
        if (!taken)
            return match;
        if (match.end >= text.size())
            return std::nullopt;
        from = match.end;
    }
}

std::vector<DetectedEntity> FoundationModelDetector::detect(const DetectionInput& input, std::stop_token stop) const
{
    const QString* textPtr = input.textValue();
    if (!textPtr || textPtr->isEmpty())
        return {};
    if (!isAvailable(*m_model))
        return {};
    const QString& text = *textPtr;
    const LLMPrompt prompt = m_promptPath.isEmpty() ? LLMPrompt::load() : LLMPrompt::load(m_promptPath);
    throwIfStopped(stop);
    const PHIFindings answer = m_model->respond(prompt.instructions, prompt.request(text), stop);
    // Checked again after the reply, so that an answer arriving after a stop request is not turned
    // into findings.
    throwIfStopped(stop);

    std::vector<DetectedEntity> findings;
    std::vector<TextRange> claimed;
    for (const auto& entity : answer.entities) {
        const auto range = nextOccurrence(entity.value, text, claimed);
        // A value the model reworded or made up has no range to cover and is dropped.
        if (!range)
            continue;
        claimed.push_back(*range);
        // NaN is tested first because std::clamp would hand it back unchanged; 1.7 becomes 1.0 and
        // NaN becomes 0.0.
        const double confidence = std::isnan(entity.confidence) ? 0.0 : std::clamp(entity.confidence, 0.0, 1.0);
        findings.push_back(DetectedEntity::make(EntityType::fromIdentifier(entity.type), entity.value, confidence,
            DetectionSource::foundationModel, Locus::text(*range)));
    }
    return findings;
}

} // namespace veilbrook
