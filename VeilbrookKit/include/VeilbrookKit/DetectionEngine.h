#pragma once

#include "VeilbrookKit/DetectedEntity.h"
#include "VeilbrookKit/DetectionInput.h"
#include "VeilbrookKit/EntityDetector.h"
#include "VeilbrookKit/Error.h"

#include <stop_token>
#include <vector>

namespace veilbrook {

// A pass in which no detector completed: the list was empty or every detector failed.
class DetectionEngineError : public Error {
public:
    enum class Code { noDetectorCompleted };

    static DetectionEngineError noDetectorCompleted() { return DetectionEngineError(Code::noDetectorCompleted); }
    Code code() const { return m_code; }
    friend bool operator==(const DetectionEngineError& a, const DetectionEngineError& b)
    {
        return a.m_code == b.m_code;
    }

private:
    explicit DetectionEngineError(Code code)
        : Error("no detector completed")
        , m_code(code)
    {
    }
    Code m_code;
};

// Runs an ordered list of detectors over one input and, for text, turns their
// combined findings into one clean list: language-model findings gated, then
// overlaps resolved, ordered by position. The engine keeps no state between
// passes; copies share their detectors.
class DetectionEngine {
public:
    DetectionEngine() = default;
    explicit DetectionEngine(std::vector<EntityDetectorPtr> detectors);

    const std::vector<EntityDetectorPtr>& detectors() const { return m_detectors; }

    // Blocking; runs the detectors one after another on the calling thread.
    // Throws DetectionEngineError::noDetectorCompleted when the list is empty
    // or every detector failed, and Cancelled when a detector was cancelled
    // (the remaining detectors do not run). Other detector failures are skipped.
    std::vector<DetectedEntity> detect(const DetectionInput& input, std::stop_token stop = {}) const;

    // Overlap resolution of a text pass (positions in grapheme clusters):
    // no two findings of the result overlap, and they are in ascending order.
    // A finding to be redacted beats a flagged one over the same characters,
    // whatever their confidences; findings of equal disposition are settled by
    // confidence, then length, then list order. Parts of a cut finding become
    // new findings, trimmed of surrounding white space.
    static std::vector<DetectedEntity> resolveOverlaps(
        const std::vector<DetectedEntity>& findings, const QString& text);

    // Filters and trims the findings of the on-device language-model tier;
    // every other finding passes unchanged and in order. `text` may be null.
    static std::vector<DetectedEntity> gateModelFindings(std::vector<DetectedEntity> findings, const QString* text);

private:
    std::vector<EntityDetectorPtr> m_detectors;
};

} // namespace veilbrook
