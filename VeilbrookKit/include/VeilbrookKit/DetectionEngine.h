#pragma once

#include "VeilbrookKit/DetectedEntity.h"
#include "VeilbrookKit/DetectionInput.h"
#include "VeilbrookKit/EntityDetector.h"
#include "VeilbrookKit/Error.h"
#include "VeilbrookKit/HeldFindings.h"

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

// A detector that did not complete in a pass, and what stopped it.
struct IncompleteDetector {
    QString detector; // its name ("the name tagger")
    QString reason;
    friend bool operator==(const IncompleteDetector&, const IncompleteDetector&) = default;
};

// One pass of the engine: the findings, and the detectors that did not
// complete (their findings are missing, or only partly there).
struct DetectionPass {
    std::vector<DetectedEntity> findings;
    std::vector<IncompleteDetector> incomplete;
};

// A pass of an engine that requires every detector in which one or more
// detectors did not complete. what() is one sentence naming them.
class DetectionIncompleteError : public Error {
public:
    explicit DetectionIncompleteError(std::vector<IncompleteDetector> incomplete);
    const std::vector<IncompleteDetector>& incomplete() const { return m_incomplete; }

private:
    std::vector<IncompleteDetector> m_incomplete;
};

// Runs an ordered list of detectors over one input and, for text, turns their
// combined findings into one clean list: language-model findings gated, then
// overlaps resolved, ordered by position. The detectors read a text as a
// screen shows it (characters that draw nothing left out, spaces and
// fullwidth forms as ASCII); the findings' ranges are those of the text as
// given, covering the invisible characters inside and beside them. The
// engine keeps no state between passes; copies share their detectors.
class DetectionEngine {
public:
    DetectionEngine() = default;
    explicit DetectionEngine(std::vector<EntityDetectorPtr> detectors);

    const std::vector<EntityDetectorPtr>& detectors() const { return m_detectors; }

    // The same engine, whose passes fail with DetectionIncompleteError when
    // any detector did not complete, instead of going on without it. For
    // callers whose output is trusted as clean (the command-line tool).
    DetectionEngine requiringEveryDetector() const;
    bool requiresEveryDetector() const { return m_requireEvery; }

    // Blocking; runs the detectors one after another on the calling thread.
    // Throws DetectionEngineError::noDetectorCompleted when the list is empty
    // or every detector failed, and Cancelled when a detector was cancelled
    // (the remaining detectors do not run). Other detector failures are skipped.
    // Running out of memory (std::bad_alloc) is never one detector's
    // failure: it fails the pass. An engine that requires every detector
    // throws DetectionIncompleteError instead of skipping.
    std::vector<DetectedEntity> detect(const DetectionInput& input, std::stop_token stop = {}) const;

    // The same pass, with the record of the detectors that did not complete
    // (never throws DetectionIncompleteError).
    DetectionPass detectPass(const DetectionInput& input, std::stop_token stop = {}) const;

    // The findings of a text pass as detect() returns them, held compactly
    // (see HeldFindings). Throws what detect() throws.
    HeldFindings detectHeld(const QString& text, std::stop_token stop = {}) const;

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
    // One pass; the resolved findings of a text go to `held`, those of any
    // other input to the pass's findings.
    DetectionPass runPass(const DetectionInput& input, std::stop_token stop, HeldFindings* held) const;

    std::vector<EntityDetectorPtr> m_detectors;
    bool m_requireEvery = false;
};

} // namespace veilbrook
