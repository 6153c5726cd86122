#pragma once

#include <QRectF>
#include <QSizeF>

#include <cstdint>
#include <optional>

namespace veilbrook {

// Where capture rectangles change coordinate system. Global points have their
// origin at the top-left of the desktop, y down; display-local points at the
// top-left of one display; pixels at the top-left of an image or buffer.
// Every minimum and maximum is taken from the normalised rectangle. Pure.
namespace CaptureGeometry {

// A rectangle given from the bottom-left of the primary display, y up, seen
// from its top-left.
QRectF cgGlobalRect(const QRectF& bottomLeftGlobal, double primaryDisplayHeight);

// A global rectangle in the coordinates of one display.
QRectF displayLocalRect(const QRectF& global, const QRectF& displayBounds);

// The rectangle grown to whole pixels at `scale` (minimum edges floored,
// maximum edges ceiled), still in points; unchanged for a scale of 0 or less.
QRectF pixelAligned(const QRectF& rect, double scale);

struct PixelSize {
    std::int64_t width = 0;
    std::int64_t height = 0;
    friend bool operator==(const PixelSize&, const PixelSize&) = default;
};
// Width and height times `scale`, rounded half away from zero. Values that are
// not finite, or whose products leave the 64-bit range, give 0.
PixelSize pixelSize(const QRectF& rect, double scale);

// A display-local area cut out of an image of the whole display, clamped to
// the image; nothing when the image is not a uniform scaling of the display
// (scales differing by 0.01 or more) or nothing of the area is inside.
std::optional<QRectF> cropRect(const QRectF& displayLocal, const QSizeF& imageSize, const QRectF& displayBounds);

// The same mapping onto a pixel buffer, refusing (not clamping) an area that
// leaves the buffer.
std::optional<QRectF> pixelRect(const QRectF& displayLocal, const QSizeF& bufferSize, const QRectF& displayBounds);

// The rectangle moved inside (0, 0, size) keeping its size; on an axis where
// it is larger than the container it ends at 0.
QRectF clamped(const QRectF& rect, const QSizeF& size);

} // namespace CaptureGeometry

} // namespace veilbrook
