#pragma once

#include "VeilbrookKit/VideoRegionTrack.h"

#include <QString>

#include <optional>
#include <vector>

namespace veilbrook {

// Which stretches of a scanned clip's read frames carry no box, in total and
// per identifier type, and which frames an image check could not search.
namespace ClipCoverageReport {

struct Gap {
    double start = 0; // time of the run's first sample
    double end = 0; // time of its last sample
    int frames = 0;
    bool isAtClipStart = false;
    bool isAtClipEnd = false;
    friend bool operator==(const Gap&, const Gap&) = default;
};

// Runs of samples without a region finding (of `type`, compared ignoring
// case, when given), in time order.
std::vector<Gap> gaps(const VideoRegionTrack& track, const std::optional<QString>& type = std::nullopt);

// Runs of samples on which the image check `check` ("faces", "barcodes")
// could not run.
std::vector<Gap> uncheckedRuns(const VideoRegionTrack& track, const QString& check);

// The report as lines joined by line feeds. When an image check could not run
// on some frames, a last section names them.
QString text(const VideoRegionTrack& track);

} // namespace ClipCoverageReport

} // namespace veilbrook
