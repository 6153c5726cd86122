#pragma once

#include "VeilbrookKit/Error.h"

#include <QImage>
#include <QRectF>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <vector>

namespace veilbrook {

// The tracked positions of hand-drawn boxes: box identifier to frame
// presentation time (seconds) to a rectangle in pixels of the stored frame.
using BoxPathSet = std::map<QUuid, std::map<double, QRectF>>;

class DrawnBoxTrackerError : public Error {
public:
    enum class Code { noVideoTrack, frameUnreadable, boxHasNoContent };
    explicit DrawnBoxTrackerError(Code code);
    Code code() const { return m_code; }
    friend bool operator==(const DrawnBoxTrackerError& a, const DrawnBoxTrackerError& b)
    {
        return a.m_code == b.m_code;
    }

private:
    Code m_code;
};

struct GreyCut;
struct GreyMatch;

// An 8-bit single-channel raster, row-major, top row first; in the tracker
// always an edge map.
struct Grey {
    std::vector<std::uint8_t> pixels;
    int width = 0;
    int height = 0;

    // The edge map of `image` scaled by `scale` (each side truncated, at least
    // 1): per pixel |right − p| + |down − p|, capped at 255, the last column
    // and row comparing with themselves. Nothing for a null image.
    static std::optional<Grey> edgeMap(const QImage& image, double scale);

    // The part of the raster under `rect` (edges truncated and rounded up, cut
    // to the raster); nothing when less than 2 × 2 pixels remain.
    std::optional<GreyCut> crop(const QRectF& rect) const;

    // Normalised cross-correlation of `templ` at every whole position within
    // `radius` (rounded half away from zero) of `near`'s top-left corner
    // (truncated), rows outer, ascending; the first best score wins ties.
    std::optional<GreyMatch> bestMatch(const Grey& templ, const QRectF& near, double radius) const;
};

struct GreyCut {
    Grey grey;
    QRect rect; // the rectangle actually cut, in the source raster's pixels
};

struct GreyMatch {
    QRectF rect; // the best position, with the template's size
    double score = 0; // normalised cross-correlation, −1 to 1
};

// Follows boxes drawn by hand through a clip: reads the frame of each shown
// time and finds each box's surroundings again by template matching on
// quarter-scale edge maps.
namespace DrawnBoxTracker {

inline constexpr double analysisScale = 0.25;
inline constexpr double margin = 6;
inline constexpr double lowContentMean = 4.0;
inline constexpr double searchRadius = 55;
inline constexpr double acceptanceScore = 0.6;
inline constexpr double growth = 4;

using Progress = std::function<void(double fraction)>;

// Blocking. One rectangle per box and served time, keyed by the serving
// frame's presentation time. Throws DrawnBoxTrackerError, MediaError,
// Cancelled. The shown times are taken in ascending order, each once; every
// one must be served by a frame within a fifth of a frame duration, and a time
// no frame serves fails the pass.
BoxPathSet track(const QString& path, std::vector<double> shownTimes, const std::map<QUuid, QRectF>& boxes,
    const Progress& onProgress = {}, std::stop_token stop = {});

} // namespace DrawnBoxTracker

} // namespace veilbrook
