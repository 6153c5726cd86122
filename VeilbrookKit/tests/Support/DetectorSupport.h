#pragma once

#include "VeilbrookKit/EntityDetector.h"
#include "VeilbrookTestSupport/OneCoreSupport.h"

#include <QString>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace veilbrook::testing {

// A detector whose behaviour is a function of the input; counts its calls.
class ScriptedDetector : public EntityDetector {
public:
    using Script = std::function<std::vector<DetectedEntity>(const DetectionInput&, std::stop_token)>;

    explicit ScriptedDetector(Script script, DetectionSource source = DetectionSource::regex)
        : m_script(std::move(script))
        , m_source(source)
    {
    }

    DetectionSource source() const override { return m_source; }
    std::vector<DetectedEntity> detect(const DetectionInput& input, std::stop_token stop) const override
    {
        ++m_calls;
        return m_script(input, stop);
    }
    int calls() const { return m_calls; }

private:
    Script m_script;
    DetectionSource m_source;
    mutable std::atomic<int> m_calls { 0 };
};

// Always returns the same findings.
std::shared_ptr<ScriptedDetector> returning(
    std::vector<DetectedEntity> findings, DetectionSource source = DetectionSource::regex);
// Always fails with an ordinary error.
std::shared_ptr<ScriptedDetector> failing();
// Always fails with cancellation.
std::shared_ptr<ScriptedDetector> cancelled();

// A text finding over UTF-16 [start, end) of `text`, value taken from the text.
DetectedEntity finding(const QString& text, qsizetype start, qsizetype end, double confidence = 0.9,
    EntityType type = EntityType::Kind::name, Disposition disposition = Disposition::redact,
    DetectionSource source = DetectionSource::regex);

using veilbrook::test::onOneCore;

} // namespace veilbrook::testing
