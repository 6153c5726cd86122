#include "VeilbrookAppKit/VideoRedactor.h"

#include "VeilbrookAppKit/ImageAnnotator.h"
#include "VeilbrookKit/ImageRedactor.h"

#include <algorithm>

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

void redact(const QString& source, const QString& destination, const VideoRegionTrack& track,
    const std::vector<Annotation>& annotations, RedactionStyle style,
    std::optional<std::pair<RGBA, RGBA>> gradientColors, const Progress& onProgress, std::stop_token stop)
{
    using Code = VideoRedactorError::Code;
    const MediaInfo info = probeMedia(source);
    if (!info.hasVideo)
        throw VideoRedactorError(Code::noVideoTrack);
    const double duration = info.duration;

    const ImageRedactor redactor;
    std::optional<QImage> held;
    int fresh = 0;
    const auto paint = [&](const RewriteFrame& frame) -> std::optional<QImage> {
        std::vector<DetectedEntity> regions;
        if (track.verifiedFrames()) {
            std::optional<std::vector<DetectedEntity>> read = track.verifiedRegions(frame.seconds);
            // A frame the scan did not read never reaches the output: it
            // shows the last redacted frame, or nothing before the first.
            if (!read)
                return held;
            regions = std::move(*read);
        } else {
            regions = track.regions(frame.seconds);
        }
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
        ++fresh;
        held = result;
        return result;
    };
    const auto written = [&](double seconds) {
        if (onProgress && duration > 0)
            onProgress(std::clamp(seconds / duration, 0.0, 1.0));
    };
    try {
        rewriteMovie(source, destination, paint, encoderSettings(), written, stop);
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
