#pragma once

#include "VeilbrookKit/EntityDetector.h"
#include "VeilbrookKit/Error.h"
#include "VeilbrookKit/LanguageModel.h"
#include "VeilbrookKit/Locus.h"

#include <QString>

#include <optional>
#include <vector>

namespace veilbrook {

// The last detector tier: asks an on-device language model to list the
// identifiers of a text, and maps each answered value back onto the text.
// The engine gates its findings afterwards. Only added to a detector list
// while the model is available; availability is checked again on every call.
class FoundationModelDetector final : public EntityDetector {
public:
    // `promptPath` empty: the library's resource "llm-prompt.json".
    explicit FoundationModelDetector(LanguageModelPtr model = LanguageModel::system(), QString promptPath = {});

    DetectionSource source() const override { return DetectionSource::foundationModel; }
    // Findings in the order of the model's answer. The model's failures pass through.
    std::vector<DetectedEntity> detect(const DetectionInput& input, std::stop_token stop) const override;

    // Whether the system's model is available now.
    static bool isAvailable();
    static bool isAvailable(const LanguageModel& model);
    // The notice shown while the model is off, or nothing.
    static std::optional<QString> offNotice();
    static std::optional<QString> offNotice(LanguageModelAvailability availability);

    // The first occurrence of `value` in `text` (exact, case-sensitive) that
    // overlaps none of the `claimed` ranges.
    static std::optional<TextRange> nextOccurrence(
        const QString& value, const QString& text, const std::vector<TextRange>& claimed);

private:
    LanguageModelPtr m_model;
    QString m_promptPath;
};

} // namespace veilbrook
