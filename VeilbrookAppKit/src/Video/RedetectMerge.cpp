/*
 * Combines a new detection run with the earlier findings: manual entries survive unaltered and
 * come first, and all others give way to the fresh ones.
 */
#include "VeilbrookAppKit/RedetectMerge.h"

namespace veilbrook {

std::vector<DetectedEntity> mergedAfterRedetect(const std::vector<DetectedEntity>& previous,
    const std::vector<DetectedEntity>& fresh, const std::function<bool(const EntityType&)>& policyAllows)
{
    std::vector<DetectedEntity> merged;
    merged.reserve(previous.size() + fresh.size());
    for (const DetectedEntity& e : previous)
        if (e.source == DetectionSource::manual)
            merged.push_back(e);
    for (DetectedEntity e : fresh) {
        // The policy alone sets the switch, overwriting whatever state the fresh finding arrived
        // with.
        e.isEnabled = policyAllows(e.type);
        merged.push_back(std::move(e));
    }
    return merged;
}

bool toggleAffectsOutput(const DetectedEntity& entity, bool inClip)
{
    return !inClip || entity.source == DetectionSource::manual;
}

} // namespace veilbrook
