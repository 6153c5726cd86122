#pragma once

#include "VeilbrookKit/DetectionEngine.h"
#include "VeilbrookKit/Error.h"
#include "VeilbrookKit/ImageRedactionPipeline.h"
#include "VeilbrookKit/VideoRegionTrack.h"

#include <QImage>
#include <QRect>
#include <QString>

#include <functional>
#include <stop_token>

namespace veilbrook {

// Why a scan could not read its video. Carries no sentence for the user.
class VideoRegionSamplerError : public Error {
public:
    enum class Code { noVideoTrack, frameUnreadable, readEndedEarly };
    explicit VideoRegionSamplerError(Code code);
    Code code() const { return m_code; }
    friend bool operator==(const VideoRegionSamplerError& a, const VideoRegionSamplerError& b)
    {
        return a.m_code == b.m_code;
    }

private:
    Code m_code;
};

// Scans a video for identifiers: keeps the first decoded frame at or after
// every step of 1/framesPerSecond, detects regions on the kept frames a few at
// a time, and repairs short misses where the picture under the box did not
// change. Keeps no state between calls.
namespace VideoRegionSampler {

inline constexpr double defaultFramesPerSecond = 4.0;
inline constexpr double defaultGapWindowSeconds = 2.0;

// Region detection of one kept frame and its time (the image pipeline in the
// application, a stand-in in tests). Called on worker threads, several at once.
using FrameDetector = std::function<ImageRegionScan(const QImage& frame, double time, std::stop_token stop)>;
using Progress = std::function<void(double fraction)>;

// How much of each kept frame is read. After the first frame, a screen
// recording mostly repeats itself: only the bands that changed since they
// were last read are read again, content scrolled as a block takes its boxes
// along, and the rest keeps the boxes found before.
enum class FrameReading { changedParts, wholeFrames };

// Blocking. `duration` is the video's length as the caller loaded it; it
// only sets the denominator of progress. Each sample lists the image checks
// that could not run on its frame. `onProgress` is called from the scanning
// threads, one call at a time. Throws VideoRegionSamplerError, MediaError
// (the file cannot be read), the detector's failure (which ends the whole
// scan), or Cancelled.
VideoRegionTrack sample(const QString& path, double duration, const DetectionEngine& engine,
    double framesPerSecond = defaultFramesPerSecond, double gapWindowSeconds = defaultGapWindowSeconds,
    const Progress& onProgress = {}, std::stop_token stop = {}, FrameReading reading = FrameReading::changedParts);
// The same over any detector; `processors` sets the detection width.
VideoRegionTrack sample(const QString& path, double duration, const FrameDetector& detect, double framesPerSecond,
    double gapWindowSeconds, const Progress& onProgress, std::stop_token stop, int processors,
    FrameReading reading = FrameReading::changedParts);

// Every box is also put on the sample before the first and after the last
// read that carries it (when no read within `window` on that side does): what
// appears between two samples, or leaves between two, is partly legible there
// — half typed, half scrolled away — and stays covered.
VideoRegionTrack spreadToNeighbours(const VideoRegionTrack& track, double window);

// Whether `region`, found reading `band` of a frame as a picture of its
// own, is the cover of a line cut only by the band's edges inside `frame`
// (and by none of the frame's own edges): such a line is not cut on screen,
// and the cover is dropped. Each frame's edge cuts its lines (a zoom pushes
// text out at all four).
bool cutOnlyByBand(const DetectedEntity& region, const QRect& band, const QRect& frame);

// Detections at once for that many active processors: processors − 2,
// at least 1 and at most 4.
int detectionWidth(int processors);

// max(1, duration × framesPerSecond × 0.65) seconds; 1 for values that are
// not numbers.
double estimatedScanSeconds(double duration, double framesPerSecond = defaultFramesPerSecond);
// describe(max(1, duration × 4 × 0.65)).
QString estimatedScanDescription(double duration);
// "a few seconds" below 15 s, "about N seconds" (N in steps of 15) below
// 90 s, else "about M min".
QString describe(double seconds);

} // namespace VideoRegionSampler

} // namespace veilbrook
