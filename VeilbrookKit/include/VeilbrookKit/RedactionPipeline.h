#pragma once

#include "VeilbrookKit/DetectionEngine.h"
#include "VeilbrookKit/LanguageModel.h"
#include "VeilbrookKit/OutputMode.h"
#include "VeilbrookKit/Pseudonymiser.h"
#include "VeilbrookKit/RedactionResult.h"
#include "VeilbrookKit/TextRedactor.h"
#include "VeilbrookKit/UserRule.h"
#include "VeilbrookKit/UserRuleDetector.h"
#include "VeilbrookKit/UserRuleDiagnostics.h"

#include <stop_token>

namespace veilbrook {

// One text pass: the engine over a text, then (for run) the text redactor.
// When a user rule of the pass ran out of time the whole pass fails with
// UserRuleError::timedOut and nothing is returned: a caller gets a complete
// redaction or none. Immutable; may be shared between threads.
class RedactionPipeline {
public:
    explicit RedactionPipeline(DetectionEngine engine, UserRuleDiagnosticsPtr userRuleDiagnostics = nullptr);

    // The library's ready-made pipeline over its fixed detector list
    // (LibraryPipelines.h), with a time-out collector only when there are user
    // rules. Throws when the rules resource cannot be used.
    static RedactionPipeline makeDefault(const std::vector<UserRule>& userRules);
    // The same, with the on-device language model last when it is available.
    static RedactionPipeline makeWithModel(
        const std::vector<UserRule>& userRules, LanguageModelPtr model = LanguageModel::system());
    // The same over user rules compiled already (UserRuleDetector::compile),
    // with a time-out collector of the pipeline's own.
    static RedactionPipeline makeWithModel(
        const UserRuleDetector& userRules, LanguageModelPtr model = LanguageModel::system());

    const DetectionEngine& engine() const { return m_engine; }
    const UserRuleDiagnosticsPtr& diagnostics() const { return m_diagnostics; }

    // Blocking. The engine's findings for the text (gated, without overlaps).
    // Throws what the engine throws (DetectionEngineError, Cancelled) and
    // UserRuleError::timedOut.
    std::vector<DetectedEntity> detect(const QString& text, std::stop_token stop = {}) const;
    // The same findings, held compactly (DetectionEngine::detectHeld).
    HeldFindings detectHeld(const QString& text, std::stop_token stop = {}) const;

    // Blocking. detect() and then the text redactor over its findings.
    RedactionResult run(const QString& text, OutputMode mode, const Pseudonymiser* pseudonymiser = nullptr,
        std::stop_token stop = {}) const;

private:
    DetectionEngine m_engine;
    TextRedactor m_redactor;
    UserRuleDiagnosticsPtr m_diagnostics;
};

} // namespace veilbrook
