#include "VeilbrookAppKit/VideoRedactor.h"

#include "VeilbrookAppKit/ImageAnnotator.h"
#include "VeilbrookKit/ImageRedactor.h"

#include <algorithm>
#include <cmath>

namespace veilbrook {

namespace {

const char* describeCode(VideoRedactorError::Code code)
{
    switch (code) {
    case VideoRedactorError::Code::noVideoTrack:
        return "the source has no video track";
    case VideoRedactorError::Code::readFailed:
        return "the source could not be read";
    case VideoRedactorError::Code::writeFailed:
        return "the redacted movie could not be written";
    case VideoRedactorError::Code::redactFailed:
        return "a frame could not be painted";
    case VideoRedactorError::Code::noFrameMatchedTrack:
        return "no frame of the source was scanned";
    }
    return "video redaction failed";
}

} // namespace

VideoRedactorError::VideoRedactorError(Code code)
    : Error(describeCode(code))
    , m_code(code)
{
}

namespace VideoRedactor {

H264Settings encoderSettings()
{
    // Measured by VideoBench on the screen-like 1080p clip, four processors:
    // "ultrafast" runs fastest but writes twice the bytes; "veryfast" at CRF 20
    // stays above twice real time with three boxes and keeps small text sharp;
    // "faster" and slower presets fall below twice real time.
    return H264Settings { QStringLiteral("veryfast"), 20 };
}

namespace {

// The still-image redactor grows every box by this much on each side before
// painting it; the boxes painted straight onto decoded frames grow alike.
constexpr double boxMargin = 2.0;
constexpr double sideLimit = 1e6;

// The region findings that are switched on, as whole pixels covering at
// least what the still-image redactor paints for them. A box that cannot be
// placed (not a finite rectangle) fails the frame: it is never left out.
std::vector<QRect> blackBoxes(const std::vector<DetectedEntity>& regions)
{
    std::vector<QRect> boxes;
    for (const DetectedEntity& e : regions) {
        if (!e.isEnabled || !e.locus.isRegion())
            continue;
        const QRectF r = e.locus.rect().normalized().adjusted(-boxMargin, -boxMargin, boxMargin, boxMargin);
        if (!std::isfinite(r.left()) || !std::isfinite(r.top()) || !std::isfinite(r.right())
            || !std::isfinite(r.bottom()))
            throw VideoRedactorError(VideoRedactorError::Code::redactFailed);
        const double left = std::clamp(std::floor(r.left()), -1.0, sideLimit);
        const double top = std::clamp(std::floor(r.top()), -1.0, sideLimit);
        const double right = std::clamp(std::ceil(r.right()), -1.0, sideLimit);
        const double bottom = std::clamp(std::ceil(r.bottom()), -1.0, sideLimit);
        if (right > left && bottom > top)
            boxes.emplace_back(QPoint(int(left), int(top)), QPoint(int(right) - 1, int(bottom) - 1));
    }
    return boxes;
}

} // namespace

void redact(const QString& source, const QString& destination, const VideoRegionTrack& track,
    const std::vector<Annotation>& annotations, RedactionStyle style,
    std::optional<std::pair<RGBA, RGBA>> gradientColors, const Progress& onProgress, std::stop_token stop,
    std::optional<KeptRange> kept)
{
    using Code = VideoRedactorError::Code;
    const MediaInfo info = probeMedia(source);
    if (!info.hasVideo)
        throw VideoRedactorError(Code::noVideoTrack);
    if (kept) {
        kept->start = kept->start >= 0 ? kept->start : 0; // also for a start that is not a number
        if (!(kept->end > kept->start))
            throw VideoRedactorError(Code::noFrameMatchedTrack);
    }
    const double from = kept ? kept->start : 0;
    // Progress runs over the kept stretch: to its end, or to the clip's end
    // when that comes first (when the clip states a duration).
    double length = info.duration;
    if (kept)
        length = (info.duration > 0 ? std::min(kept->end, info.duration) : kept->end) - from;
    if (!std::isfinite(length))
        length = 0;
    // Solid boxes without annotations go straight onto the decoded frame;
    // every other look is painted by the still-image redactor.
    const bool direct = style == RedactionStyle::solid && annotations.empty();

    const ImageRedactor redactor;
    int fresh = 0;
    const auto paint = [&](const RewriteFrame& frame) -> RewriteOutput {
        std::vector<DetectedEntity> regions;
        if (track.verifiedFrames()) {
            // A frame the scan did not read never reaches the output: it
            // shows the last redacted frame, or nothing before the first. Of
            // frames sharing one time the scan read the first.
            std::optional<std::vector<DetectedEntity>> read
                = frame.sharesTime ? std::nullopt : track.verifiedRegions(frame.seconds);
            if (!read)
                return RewriteOutput::repeated();
            regions = std::move(*read);
        } else {
            regions = track.regions(frame.seconds);
        }
        ++fresh;
        if (direct)
            return RewriteOutput::covered(blackBoxes(regions));
        const QImage decoded = frame.image();
        if (decoded.isNull())
            throw VideoRedactorError(Code::readFailed);
        // Solid boxes are black in video whatever the still-image colour; no
        // token labels.
        std::optional<QImage> painted = redactor.flattened(decoded, regions, style, std::nullopt, gradientColors);
        if (!painted || painted->isNull())
            throw VideoRedactorError(Code::redactFailed);
        QImage result = annotations.empty() ? std::move(*painted) : ImageAnnotator::draw(annotations, *painted);
        result = result.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        if (result.isNull())
            throw VideoRedactorError(Code::redactFailed);
        return RewriteOutput::of(std::move(result));
    };
    RewriteOptions options;
    options.settings = encoderSettings();
    options.keptRange = kept;
    options.stop = stop;
    options.onFrameWritten = [&](double seconds) {
        if (onProgress && length > 0)
            onProgress(std::clamp((seconds - from) / length, 0.0, 1.0));
    };
    try {
        rewriteMovie(source, destination, paint, options);
    } catch (const MediaError& e) {
        if (e.code() == MediaError::Code::noFramesWritten)
            throw VideoRedactorError(Code::noFrameMatchedTrack);
        if (e.code() == MediaError::Code::noVideoStream)
            throw VideoRedactorError(Code::noVideoTrack);
        throw;
    }
    if (fresh < 1)
        throw VideoRedactorError(Code::noFrameMatchedTrack);
    if (onProgress)
        onProgress(1.0);
}

void redact(const QString& source, const QString& destination, const std::vector<DetectedEntity>& regions,
    const std::vector<Annotation>& annotations, RedactionStyle style,
    std::optional<std::pair<RGBA, RGBA>> gradientColors, const Progress& onProgress, std::stop_token stop)
{
    redact(source, destination, VideoRegionTrack({ VideoRegionTrack::Sample { 0, regions, {} } }), annotations, style,
        gradientColors, onProgress, stop);
}

} // namespace VideoRedactor

} // namespace veilbrook
