#pragma once

#include "VeilbrookAppKit/Annotation.h"
#include "VeilbrookKit/DetectedEntity.h"
#include "VeilbrookKit/Error.h"
#include "VeilbrookKit/RGBA.h"
#include "VeilbrookKit/RedactionStyle.h"
#include "VeilbrookKit/VideoRegionTrack.h"
#include "VeilbrookPlatform/MovieFiles.h"

#include <QString>

#include <functional>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

namespace veilbrook {

class VideoRedactorError : public Error {
public:
    enum class Code { noVideoTrack, readFailed, writeFailed, redactFailed, noFrameMatchedTrack };
    explicit VideoRedactorError(Code code);
    Code code() const { return m_code; }
    friend bool operator==(const VideoRedactorError& a, const VideoRedactorError& b) { return a.m_code == b.m_code; }

private:
    Code m_code;
};

// Turns a movie into a redacted QuickTime movie: every frame painted with the
// regions that apply to it, the annotations drawn on top, re-encoded as H.264
// upright at the display size (made even), and the first audio track
// interleaved as it was. A clip stored sideways is turned before it is
// painted, so regions and annotations are in the coordinates of the frame as
// displayed (the frames VideoFrameReader hands out), and the movie carries no
// display matrix.
//
// A track read from real frames is applied strictly: a frame is redacted
// afresh only when the track holds a sample of that very frame; every other
// frame repeats the last redacted one, and frames before the first such
// sample are left out. A frame that shares its time with the frame before it
// is never the one that was read: it repeats the last redacted frame. Any
// other track paints every frame with the regions in force at its time.
//
// With a kept range only the frames presented in it are written and the movie
// starts with the first of them (see RewriteOptions::keptRange): nothing
// before the range, not even a redacted frame held from before it, and
// nothing after it.
namespace VideoRedactor {

using Progress = std::function<void(double fraction)>;

// The encoder's preset and quality, chosen by the export benchmark.
H264Settings encoderSettings();

// Blocking. Writes `destination` whole or not at all. `kept`: the range of
// the clip to keep, in seconds; its start below 0 counts as 0, and a range
// that holds no frame fails with noFrameMatchedTrack. Progress runs over the
// kept range. Throws VideoRedactorError, MediaError (read or write failures
// of the media library, passed on), Cancelled.
void redact(const QString& source, const QString& destination, const VideoRegionTrack& track,
    const std::vector<Annotation>& annotations, RedactionStyle style,
    std::optional<std::pair<RGBA, RGBA>> gradientColors = std::nullopt, const Progress& onProgress = {},
    std::stop_token stop = {}, std::optional<KeptRange> kept = std::nullopt);

// The same regions on every frame.
void redact(const QString& source, const QString& destination, const std::vector<DetectedEntity>& regions,
    const std::vector<Annotation>& annotations, RedactionStyle style,
    std::optional<std::pair<RGBA, RGBA>> gradientColors = std::nullopt, const Progress& onProgress = {},
    std::stop_token stop = {});

} // namespace VideoRedactor

} // namespace veilbrook
