#include "Capture/CaptureEngine.h"

#include "VeilbrookAppKit/CaptureGeometry.h"
#include "VeilbrookAppKit/ExcludedApps.h"

#include <cmath>
#include <limits>

namespace veilbrook {

namespace {

// Larger than any screen; a request beyond it is refused rather than allocated.
constexpr std::int64_t maxSide = 32768;

std::optional<QSize> outputSize(CaptureGeometry::PixelSize size)
{
    if (size.width < 1 || size.height < 1 || size.width > maxSide || size.height > maxSide)
        return std::nullopt;
    return QSize(static_cast<int>(size.width), static_cast<int>(size.height));
}

// The scale of the display the window's frame first touches, in display
// order; 1 without one.
double windowScale(const ScreenWindow& window, const ShareableContent& content)
{
    for (const ScreenDisplay& display : content.displays)
        if (display.bounds.intersects(window.frame))
            return display.scale;
    return 1.0;
}

} // namespace

CaptureEngine::Failure::Failure(CaptureError error)
    : Error("capture failed")
    , m_error(error)
{
}

CaptureEngine::CaptureEngine(UserDefaults& defaults, std::shared_ptr<ScreenSource> source)
    : m_defaults(defaults)
    , m_source(std::move(source))
{
}

ShareableContent CaptureEngine::currentContent() const
{
    try {
        return m_source->content();
    } catch (const ScreenListingError&) {
        throw Failure(CaptureError::permissionDenied);
    }
}

QImage CaptureEngine::captureDisplay(
    const ScreenDisplay& display, const ShareableContent& content, bool showsCursor) const
{
    // The display's own pixels: its points are rounded to whole points and
    // may reach a fraction of a pixel beyond them.
    const QRect pixels = display.pixelBounds;
    if (pixels.isEmpty() || pixels.width() > maxSide || pixels.height() > maxSide)
        throw Failure(CaptureError::captureFailed);
    return shoot(pixels, pixels.size(), content, showsCursor);
}

QImage CaptureEngine::captureWindow(const ScreenWindow& window, const ShareableContent& content, bool showsCursor) const
{
    const auto size = outputSize(CaptureGeometry::pixelSize(window.frame, windowScale(window, content)));
    if (!size)
        throw Failure(CaptureError::captureFailed);
    QImage image = m_source->grabWindow(window.windowID, *size, showsCursor);
    if (image.isNull())
        throw Failure(CaptureError::captureFailed);
    return image;
}

QImage CaptureEngine::captureRect(
    const QRectF& rect, const ScreenDisplay& display, const ShareableContent& content, bool showsCursor) const
{
    const double scale = display.scale > 0 && std::isfinite(display.scale) ? display.scale : 1.0;
    const QRectF aligned = CaptureGeometry::pixelAligned(rect, scale);
    const auto size = outputSize(CaptureGeometry::pixelSize(aligned, scale));
    if (!size)
        throw Failure(CaptureError::captureFailed);
    // Display points to root pixels: the display's own pixel origin, then its
    // scale; never beyond the display's pixels (its points are rounded).
    const QRectF local = aligned.normalized();
    const double x = std::round(local.x() * scale);
    const double y = std::round(local.y() * scale);
    if (!(std::abs(x) <= maxSide) || !(std::abs(y) <= maxSide))
        throw Failure(CaptureError::captureFailed);
    const QRect wanted(display.pixelBounds.x() + static_cast<int>(x), display.pixelBounds.y() + static_cast<int>(y),
        size->width(), size->height());
    const QRect pixels = wanted.intersected(display.pixelBounds);
    if (pixels.isEmpty())
        throw Failure(CaptureError::captureFailed);
    return shoot(pixels, pixels == wanted ? *size : pixels.size(), content, showsCursor);
}

QImage CaptureEngine::shoot(
    const QRect& pixels, const QSize& outputSize, const ShareableContent& content, bool showsCursor) const
{
    QImage image
        = m_source->grabDisplayArea(pixels, outputSize, ExcludedApps::hiddenWindows(m_defaults, content), showsCursor);
    if (image.isNull())
        throw Failure(CaptureError::captureFailed);
    return image;
}

bool CaptureEngine::exclusionListReadable() const
{
    return !ExcludedApps::read(m_defaults).unreadable;
}

} // namespace veilbrook
