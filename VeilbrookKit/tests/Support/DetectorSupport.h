#pragma once

#include "VeilbrookKit/EntityDetector.h"

#include <QString>

#include <gtest/gtest.h>
#include <sched.h>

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

// Runs `work` with this thread allowed on its first usable core only, and
// gives back what it gives.
template <typename Work> auto onOneCore(const Work& work)
{
    cpu_set_t all;
    CPU_ZERO(&all);
    EXPECT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &one);
            break;
        }
    EXPECT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    auto result = work();
    EXPECT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    return result;
}

} // namespace veilbrook::testing
