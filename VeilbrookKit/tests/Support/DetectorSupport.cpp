/*
 * Builds detectors with fixed behaviour, and findings for them to hand back. The three factories
 * wrap a lambda in a ScriptedDetector, which counts a call before running its script, so calls
 * that throw are counted as well.
 */
#include "Support/DetectorSupport.h"

#include "VeilbrookKit/Error.h"

namespace veilbrook::testing {

std::shared_ptr<ScriptedDetector> returning(std::vector<DetectedEntity> findings, DetectionSource source)
{
    return std::make_shared<ScriptedDetector>(
        [findings](const DetectionInput&, std::stop_token) { return findings; }, source);
}

std::shared_ptr<ScriptedDetector> failing()
{
    return std::make_shared<ScriptedDetector>(
        [](const DetectionInput&, std::stop_token) -> std::vector<DetectedEntity> { throw Error("broken"); });
}

std::shared_ptr<ScriptedDetector> cancelled()
{
    return std::make_shared<ScriptedDetector>(
        [](const DetectionInput&, std::stop_token) -> std::vector<DetectedEntity> { throw Cancelled(); });
}

DetectedEntity finding(const QString& text, qsizetype start, qsizetype end, double confidence, EntityType type,
    Disposition disposition, DetectionSource source)
{
    // The range is half open, so mid() needs a length: 5 to 9 takes four UTF-16 units.
    return DetectedEntity::make(
        std::move(type), text.mid(start, end - start), confidence, source, Locus::text({ start, end }), disposition);
}

} // namespace veilbrook::testing
