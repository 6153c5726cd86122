#pragma once

#include <QString>

#include <memory>
#include <stop_token>
#include <vector>

namespace veilbrook {

// One identifier in the model's answer.
struct PHIFinding {
    QString type; // an upper-case category label (NAME, SSN, …), or any label the model chose
    QString value; // the identifier as the model copied it
    double confidence; // as answered; not yet clamped
};

// The model's whole answer, in the shape the request asks for.
struct PHIFindings {
    std::vector<PHIFinding> entities;

    // The answer's schema as shown to the model: property names, types and
    // their descriptions.
    static const char* schemaJson();
};

// Whether a language model can answer now, and if not, why.
enum class LanguageModelAvailability {
    available,
    deviceNotEligible,
    appleIntelligenceNotEnabled,
    modelNotReady,
    otherReason,
};

// An on-device language model that answers one prompt with PHIFindings.
class LanguageModel {
public:
    virtual ~LanguageModel() = default;

    virtual LanguageModelAvailability availability() const = 0;

    // Opens a fresh session with `instructions` and no tools, sends `prompt`
    // asking for an answer shaped as PHIFindings (schema included in the
    // prompt, default generation options). Blocking; throws on failure and
    // Cancelled when `stop` is requested.
    virtual PHIFindings respond(const QString& instructions, const QString& prompt, std::stop_token stop) const = 0;

    // The system's model. This platform offers none: it always answers
    // unavailable, so the model tier is never added.
    static std::shared_ptr<const LanguageModel> system();
};

using LanguageModelPtr = std::shared_ptr<const LanguageModel>;

} // namespace veilbrook
