#pragma once

#include "VeilbrookKit/DetectedEntity.h"
#include "VeilbrookKit/DetectionInput.h"
#include "VeilbrookKit/DetectionSource.h"
#include "VeilbrookKit/Error.h"

#include <QString>

#include <functional>
#include <memory>
#include <stop_token>
#include <vector>

namespace veilbrook {

// Takes a detector's findings one block at a time, in the order they were found.
using FindingBlocks = std::function<void(std::vector<DetectedEntity>&&)>;

// A detector's findings over one text, as detect() gives them for a text input.
using WholeTextDetect = std::function<std::vector<DetectedEntity>(const QString&, std::stop_token)>;

// The interface of every detector. Detectors are immutable once built and may
// serve concurrent passes from worker threads.
class EntityDetector {
public:
    virtual ~EntityDetector() = default;

    // The source stamped on every finding of this detector.
    virtual DetectionSource source() const = 0;

    // Blocking; runs on a worker thread. Input of a kind the detector does not
    // handle gives an empty list. Throws Cancelled when `stop` is requested
    // while it runs; any other exception makes the engine skip this detector.
    virtual std::vector<DetectedEntity> detect(const DetectionInput& input, std::stop_token stop) const = 0;

    // The findings detect() returns, handed to `keep` in the same order a
    // block at a time, so a caller that holds them more compactly never holds
    // all of them whole. A detector that reads a long text in chunks hands in
    // each chunk's findings as soon as those before it are in; by default the
    // whole list is one block. When it throws, the blocks already handed in
    // are all the caller has of this call.
    virtual void detectInBlocks(const DetectionInput& input, std::stop_token stop, const FindingBlocks& keep) const;

    // For a detector whose findings depend only on the lines around them:
    // its findings over one text, which the engine runs over the chunks of a
    // long text itself, beside other detectors' work. Empty for the others.
    virtual WholeTextDetect lineLocal() const { return {}; }

    // What the user reads when this detector could not finish ("the name
    // tagger"); by default named after its source.
    virtual QString name() const;
};

// Thrown by a detector that could not do its whole job after it had found
// something: the engine keeps what it found and records that the detector did
// not complete. what() says what stopped it.
class IncompleteDetection : public Error {
public:
    IncompleteDetection(const std::string& reason, std::vector<DetectedEntity> found)
        : Error(reason)
        , found(std::move(found))
    {
    }
    std::vector<DetectedEntity> found;
};

using EntityDetectorPtr = std::shared_ptr<const EntityDetector>;

} // namespace veilbrook
