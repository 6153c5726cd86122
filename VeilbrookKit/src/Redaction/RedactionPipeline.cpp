/*
 * Runs the detection engine over a text and passes its findings to the redactor. When diagnostics
 * are given, each detection pass runs inside their runPass; otherwise the engine is called
 * directly.
 */
#include "VeilbrookKit/RedactionPipeline.h"

namespace veilbrook {

RedactionPipeline::RedactionPipeline(DetectionEngine engine, UserRuleDiagnosticsPtr userRuleDiagnostics)
    : m_engine(std::move(engine))
    , m_diagnostics(std::move(userRuleDiagnostics))
{
}

std::vector<DetectedEntity> RedactionPipeline::detect(const QString& text, std::stop_token stop) const
{
    auto pass = [&] { return m_engine.detect(DetectionInput::text(text), stop); };
    return m_diagnostics ? m_diagnostics->runPass(pass) : pass();
}

HeldFindings RedactionPipeline::detectHeld(const QString& text, std::stop_token stop) const
{
    auto pass = [&] { return m_engine.detectHeld(text, stop); };
    return m_diagnostics ? m_diagnostics->runPass(pass) : pass();
}

// Detection goes through detect, so diagnostics cover it too. The pseudonymiser may be null in
// redact mode, as redactTogether passes it.
RedactionResult RedactionPipeline::run(
    const QString& text, OutputMode mode, const Pseudonymiser* pseudonymiser, std::stop_token stop) const
{
    return m_redactor.redact(text, std::vector<DetectedEntity>(detect(text, stop)), mode, pseudonymiser);
}

} // namespace veilbrook
