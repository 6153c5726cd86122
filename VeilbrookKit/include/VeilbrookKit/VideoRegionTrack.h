#pragma once

#include "VeilbrookKit/DetectedEntity.h"

#include <QRectF>

#include <functional>
#include <optional>
#include <vector>

namespace veilbrook {

// The region findings of a video's sampled frames, in time order. A plain
// value: every operation leaves the track as it was.
class VideoRegionTrack {
public:
    struct Sample {
        // Seconds from the start of the video.
        double time = 0;
        std::vector<DetectedEntity> regions;
        // Image checks that could not run on this frame ("faces",
        // "barcodes"): it was not searched for what they find.
        std::vector<QString> notChecked;
    };

    // Asked before a missed read is put back: may the box read at
    // `earlierTime` and again at `laterTime` cover the frame at `time`?
    using Confirm = std::function<bool(const QRectF& box, double time, double earlierTime, double laterTime)>;
    using ManualRegions = std::function<std::vector<DetectedEntity>(double time)>;

    // A track assembled from other data: not verified, frame duration 0.
    explicit VideoRegionTrack(std::vector<Sample> samples = {});
    // A track read from decoded frames at known times.
    static VideoRegionTrack verified(std::vector<Sample> samples, double frameDuration);

    // Ascending by time; samples of equal times keep their given order.
    const std::vector<Sample>& samples() const { return m_samples; }
    bool verifiedFrames() const { return m_verifiedFrames; }
    // Seconds; 0 when unknown.
    double frameDuration() const { return m_frameDuration; }

    // The boxes in force at `time`: those of the last sample at or before it,
    // or of the first sample when `time` lies before it; none for no samples.
    std::vector<DetectedEntity> regions(double time) const;
    // The last sample at or before `time`.
    std::optional<Sample> shownSample(double time) const;
    // The regions of the first sample closer to `time` than a fifth of a
    // frame (4 ms when the frame duration is unknown).
    std::optional<std::vector<DetectedEntity>> verifiedRegions(double time) const;
    // Every distinct box of the clip, first occurrence kept: region findings
    // count as one when their type and rounded rectangle agree; text
    // findings are never merged.
    std::vector<DetectedEntity> unionRegions() const;

    // Puts back a box that was read before and after a sample within
    // `window` seconds (and within `window` of each other) but not in it,
    // when `confirm` agrees. Blocking; `confirm` is asked one question at a
    // time, only after every cheap test has passed.
    VideoRegionTrack fillingMissedReads(double window, const Confirm& confirm) const;

    // Each sample's regions preceded by the hand-drawn ones of its time; an
    // empty track gives one unverified sample at 0 s.
    VideoRegionTrack forExport(const ManualRegions& manualAt) const;
    VideoRegionTrack forExport(const std::vector<DetectedEntity>& manual) const;

    // Intersection area over the smaller area; nothing when the rectangles do
    // not overlap with a positive area.
    static std::optional<double> overlapRatio(const QRectF& a, const QRectF& b);
    // Both regions, of equal type identifiers, overlapping by at least 0.6.
    static bool sameRegion(const DetectedEntity& a, const DetectedEntity& b);

private:
    VideoRegionTrack(std::vector<Sample> samples, bool verifiedFrames, double frameDuration);

    std::vector<Sample> m_samples;
    bool m_verifiedFrames = false;
    double m_frameDuration = 0;
};

} // namespace veilbrook
