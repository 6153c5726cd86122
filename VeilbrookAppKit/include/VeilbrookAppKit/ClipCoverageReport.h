#pragma once

#include "VeilbrookKit/VideoRegionTrack.h"

#include <QString>

#include <optional>
#include <stop_token>
#include <utility>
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

// Whether one of `regions` holds the box of `region`: the same finding at the
// same place, a box around it, or a finding of its type over most of it.
bool holds(const std::vector<DetectedEntity>& regions, const DetectedEntity& region);

// A box of one sample that the next sample does not hold although the
// picture under it did not change: an identifier still on screen without a
// box from `time` on.
struct BareSighting {
    double time = 0;
    QString type;
    friend bool operator==(const BareSighting&, const BareSighting&) = default;
};

// Every sample at which a machine finding of the sample before is no longer
// held while `unchanged` says the picture under its box is the same as
// there and as on the samples of the run that held the box (at most six of
// them, the first and the last among them; asked with the box, the sample's
// time, the earlier sample's time and the run's sample's time). A box whose
// content changed (the identifier left the picture or was replaced, a zoom or
// fade moved it on step by step, or the box only stood around a short-lived
// identifier) is no sighting. Only samples whose time lies in `within`
// (seconds, both ends included) are looked at, when given. Blocking.
std::vector<BareSighting> bareSightings(const VideoRegionTrack& track, const VideoRegionTrack::Confirm& unchanged,
    const std::optional<std::pair<double, double>>& within = std::nullopt, std::stop_token stop = {});

// The track with no bare sighting left: each box that bareSightings() would
// find missing from a sample is carried onto it, and on from there for as
// long as the picture under it stays the same. Blocking.
VideoRegionTrack keptWhileStill(
    const VideoRegionTrack& track, const VideoRegionTrack::Confirm& unchanged, std::stop_token stop = {});

// The report as lines joined by line feeds. When an image check could not run
// on some frames, a last section names them.
QString text(const VideoRegionTrack& track);

} // namespace ClipCoverageReport

} // namespace veilbrook
