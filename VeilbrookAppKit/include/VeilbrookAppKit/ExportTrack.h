#pragma once

#include "VeilbrookAppKit/DrawnBoxTracker.h"
#include "VeilbrookKit/DetectedEntity.h"
#include "VeilbrookKit/VideoRegionTrack.h"

#include <vector>

namespace veilbrook {

// The entity with its rectangle at exactly `time` on its tracked path, or
// unchanged when its path has no entry at that very time.
DetectedEntity placed(const DetectedEntity& entity, double time, const BoxPathSet& paths);

// The track the export renders: every sample led by the hand-drawn boxes of
// `handPlaced` (source manual; others left out) at their tracked rectangles
// for the sample's time. An empty track becomes one sample at 0 s.
VideoRegionTrack forExport(
    const VideoRegionTrack& track, const std::vector<DetectedEntity>& handPlaced, const BoxPathSet& paths);

} // namespace veilbrook
