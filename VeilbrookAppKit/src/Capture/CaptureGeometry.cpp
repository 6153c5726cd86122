/*
 * Converts capture rectangles between screen coordinates and image pixels, without keeping any
 * state. cropRect and pixelRect share one path: uniformScale derives pixels per display unit,
 * pixelEdges rounds outward to whole pixels, and a bounds check then clips or refuses. Both take a
 * rectangle already relative to the display, as displayLocalRect produces, because they use only
 * the size of the display bounds.
 */
#include "VeilbrookAppKit/CaptureGeometry.h"

#include <algorithm>
#include <cmath>

namespace veilbrook::CaptureGeometry {

namespace {

bool isFinite(double v)
{
    return std::isfinite(v);
}

// Round half away from zero into a 64-bit integer; 0 when it cannot fit.
std::int64_t roundToInt64(double v)
{
    const double r = std::round(v);
    // The limit sits just under 2^63, about 9.22e18, since casting a double outside the integer's
    // range is undefined.
    if (!isFinite(r) || r >= 9.2e18 || r <= -9.2e18)
        return 0;
    return static_cast<std::int64_t>(r);
}

// Scale factors of an image over a display, when they agree.
std::optional<std::pair<double, double>> uniformScale(const QSizeF& size, const QRectF& bounds)
{
    // The comparisons are negated so that NaN fails them as well as zero and negative sizes.
    if (!(bounds.width() > 0) || !(bounds.height() > 0) || !(size.width() > 0) || !(size.height() > 0))
        return std::nullopt;
    const double sx = size.width() / bounds.width();
    const double sy = size.height() / bounds.height();
    // An image of 3840x2160 over 1920x1080 gives 2 and 2. One of 3840x1080 gives 2 and 1 and is
    // refused.
    if (!isFinite(sx) || !isFinite(sy) || !(std::abs(sx - sy) < 0.01))
        return std::nullopt;
    return std::pair { sx, sy };
}

struct Edges {
    double x0, y0, x1, y1;
};

// Pixel edges of a normalised rectangle at (sx, sy); nothing when not finite.
std::optional<Edges> pixelEdges(const QRectF& rect, double sx, double sy)
{
    const QRectF r = rect.normalized();
    // Floor on the near edges and ceil on the far ones means a partly covered pixel is included
    // whole.
    const Edges e { std::floor(sx * r.left()), std::floor(sy * r.top()), std::ceil(sx * r.right()),
        std::ceil(sy * r.bottom()) };
    if (!isFinite(e.x0) || !isFinite(e.y0) || !isFinite(e.x1) || !isFinite(e.y1))
        return std::nullopt;
    return e;
}

} // namespace

QRectF cgGlobalRect(const QRectF& bottomLeftGlobal, double primaryDisplayHeight)
{
    const QRectF r = bottomLeftGlobal.normalized();
    // Flips the y axis: with a primary height of 1000, a rectangle at y 100 and 50 high has its
    // upper edge at 150, so its new top is 850.
    return { r.left(), primaryDisplayHeight - r.bottom(), r.width(), r.height() };
}

QRectF displayLocalRect(const QRectF& global, const QRectF& displayBounds)
{
    const QRectF b = displayBounds.normalized();
    return global.translated(-b.left(), -b.top());
}

QRectF pixelAligned(const QRectF& rect, double scale)
{
    if (!(scale > 0) || !isFinite(scale))
        return rect;
    const auto e = pixelEdges(rect, scale, scale);
    if (!e)
        return rect;
    // At scale 2, a span from 10.3 to 20.6 becomes pixels 20 to 42, so 10 to 21 after dividing
    // back.
    return { e->x0 / scale, e->y0 / scale, (e->x1 - e->x0) / scale, (e->y1 - e->y0) / scale };
}

PixelSize pixelSize(const QRectF& rect, double scale)
{
    const QRectF r = rect.normalized();
    return { roundToInt64(scale * r.width()), roundToInt64(scale * r.height()) };
}

std::optional<QRectF> cropRect(const QRectF& displayLocal, const QSizeF& imageSize, const QRectF& displayBounds)
{
    const auto s = uniformScale(imageSize, displayBounds.normalized());
    if (!s)
        return std::nullopt;
    const auto e = pixelEdges(displayLocal, s->first, s->second);
    if (!e)
        return std::nullopt;
    // Parts outside the image are cut off, where pixelRect refuses: a left edge at -10 becomes 0
    // here. A rectangle wholly outside leaves less than one pixel and gives nothing.
    const double left = std::max(e->x0, 0.0);
    const double top = std::max(e->y0, 0.0);
    const double right = std::min(e->x1, imageSize.width());
    const double bottom = std::min(e->y1, imageSize.height());
    if (right - left < 1 || bottom - top < 1)
        return std::nullopt;
    return QRectF(left, top, right - left, bottom - top);
}

std::optional<QRectF> pixelRect(const QRectF& displayLocal, const QSizeF& bufferSize, const QRectF& displayBounds)
{
    const auto s = uniformScale(bufferSize, displayBounds.normalized());
    if (!s)
        return std::nullopt;
    const auto e = pixelEdges(displayLocal, s->first, s->second);
    if (!e || e->x0 < 0 || e->y0 < 0 || e->x1 > bufferSize.width() || e->y1 > bufferSize.height())
        return std::nullopt;
    if (e->x1 - e->x0 < 1 || e->y1 - e->y0 < 1)
        return std::nullopt;
    return QRectF(e->x0, e->y0, e->x1 - e->x0, e->y1 - e->y0);
}

QRectF clamped(const QRectF& rect, const QSizeF& size)
{
    const QRectF r = rect.normalized();
    // Moves the rectangle without resizing it: 100 wide at 950 in a width of 1000 goes to 900. One
    // wider than the area starts at 0 and sticks out on the far side.
    const double x = std::min(std::max(size.width() - r.width(), 0.0), std::max(r.left(), 0.0));
    const double y = std::min(std::max(size.height() - r.height(), 0.0), std::max(r.top(), 0.0));
    return { x, y, r.width(), r.height() };
}

} // namespace veilbrook::CaptureGeometry
