#pragma once

#include "VeilbrookKit/DetectedEntity.h"

#include <functional>
#include <vector>

namespace veilbrook {

// The regions after detection ran again on an edited image: the user's
// hand-drawn boxes as they were, in front, then every fresh finding switched
// on or off by `policyAllows` of its type. Machine findings of `previous` are
// dropped with their switches.
std::vector<DetectedEntity> mergedAfterRedetect(const std::vector<DetectedEntity>& previous,
    const std::vector<DetectedEntity>& fresh, const std::function<bool(const EntityType&)>& policyAllows);

// Whether switching the finding on or off changes what is produced: always
// on a still image, only for hand-drawn boxes in a video clip.
bool toggleAffectsOutput(const DetectedEntity& entity, bool inClip);

} // namespace veilbrook
