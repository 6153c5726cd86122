/*
 * Adds the hand-placed boxes to a track for export: for a time the track asks about, each manual
 * entity is supplied at its path's box.
 */
#include "VeilbrookAppKit/ExportTrack.h"

namespace veilbrook {

// An entity with no path, or no key at exactly `time`, keeps its own locus.
DetectedEntity placed(const DetectedEntity& entity, double time, const BoxPathSet& paths)
{
    DetectedEntity result = entity;
    // Path keys and sample times are the same frame times: exact equality.
    if (const auto path = paths.find(entity.id); path != paths.end())
        if (const auto at = path->second.find(time); at != path->second.end())
            result.locus = Locus::region(at->second);
    return result;
}

VideoRegionTrack forExport(
    const VideoRegionTrack& track, const std::vector<DetectedEntity>& handPlaced, const BoxPathSet& paths)
{
    std::vector<DetectedEntity> manual;
    for (const DetectedEntity& e : handPlaced)
        if (e.source == DetectionSource::manual)
            manual.push_back(e);
    // The callback refers to the local `manual` and to `paths`, so it must not outlive this call.
    return track.forExport([&](double time) {
        std::vector<DetectedEntity> boxes;
        boxes.reserve(manual.size());
        for (const DetectedEntity& e : manual)
            boxes.push_back(placed(e, time, paths));
        return boxes;
    });
}

} // namespace veilbrook
