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
// at the stored size (made even) with the source's display matrix, and the
// first audio track interleaved as it was.
//
// A track read from real frames is applied strictly: a frame is redacted
// afresh only when the track holds a sample of that very frame; every other
// frame repeats the last redacted one, and frames before the first such
// sample are left out. Any other track paints every frame with the regions
// in force at its time.
namespace VideoRedactor {

using Progress = std::function<void(double fraction)>;

// The encoder's preset and quality, chosen by the export benchmark.
H264Settings encoderSettings();

// Blocking. Writes `destination` whole or not at all. Throws
// VideoRedactorError, MediaError (read or write failures of the media
// library, passed on), Cancelled.
void redact(const QString& source, const QString& destination, const VideoRegionTrack& track,
    const std::vector<Annotation>& annotations, RedactionStyle style,
    std::optional<std::pair<RGBA, RGBA>> gradientColors = std::nullopt, const Progress& onProgress = {},
    std::stop_token stop = {});

// The same regions on every frame.
void redact(const QString& source, const QString& destination, const std::vector<DetectedEntity>& regions,
    const std::vector<Annotation>& annotations, RedactionStyle style,
    std::optional<std::pair<RGBA, RGBA>> gradientColors = std::nullopt, const Progress& onProgress = {},
    std::stop_token stop = {});

} // namespace VideoRedactor

} // namespace veilbrook
