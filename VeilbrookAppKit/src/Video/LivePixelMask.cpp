/*
 * Paints black rectangles straight into a frame's 32-bit pixels, all of them or none.
 * FramePixels::of() describes a QImage's memory, and fill() checks every rectangle and the buffer
 * before it writes the first pixel, so a false result means the frame is untouched.
 */
#include "VeilbrookAppKit/LivePixelMask.h"

#include <QSysInfo>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace veilbrook {

FramePixels FramePixels::of(QImage& image)
{
    const bool bgraBytes = QSysInfo::ByteOrder == QSysInfo::LittleEndian
        && (image.format() == QImage::Format_ARGB32 || image.format() == QImage::Format_ARGB32_Premultiplied
            || image.format() == QImage::Format_RGB32);
    if (image.isNull())
        return {};
    // The result points into the image's own memory, so the image must outlive it and not be
    // reallocated meanwhile.
    return FramePixels { image.bits(), image.width(), image.height(), image.bytesPerLine(), bgraBytes };
}

namespace LivePixelMask {

bool fill(const FramePixels& frame, const std::vector<QRectF>& pixelRects)
{
    if (pixelRects.empty() || !frame.bgra || frame.width < 1 || frame.height < 1)
        return false;
    struct Span {
        int x0, y0, x1, y1;
    };
    std::vector<Span> spans;
    spans.reserve(pixelRects.size());
    const double width = frame.width;
    const double height = frame.height;
    for (const QRectF& rect : pixelRects) {
        const QRectF r = rect.normalized();
        const double minX = r.left(), minY = r.top(), maxX = r.right(), maxY = r.bottom();
        if (!std::isfinite(minX) || !std::isfinite(minY) || !std::isfinite(maxX) || !std::isfinite(maxY))
            return false;
        // Outwards to whole pixels, checked as doubles before any conversion.
        const double x0 = std::floor(minX), y0 = std::floor(minY), x1 = std::ceil(maxX), y1 = std::ceil(maxY);
        // A rectangle reaching past the frame is refused, not clipped: in a frame 100 wide, a
        // right edge at 99.5 rounds to 100 and passes, while 100.2 rounds to 101 and fails the
        // whole call.
        if (x0 < 0 || y0 < 0 || x1 > width || y1 > height || x1 <= x0 || y1 <= y0)
            return false;
        spans.push_back(Span { int(x0), int(y0), int(x1), int(y1) });
    }
    if (!frame.data || frame.bytesPerRow < std::ptrdiff_t(frame.width) * 4)
        return false;
    static constexpr std::uint8_t black[4] = { 0, 0, 0, 255 }; // blue, green, red, alpha
    for (const Span& s : spans)
        for (int y = s.y0; y < s.y1; ++y) {
            unsigned char* pixel = frame.data + std::ptrdiff_t(y) * frame.bytesPerRow + std::ptrdiff_t(s.x0) * 4;
            for (int x = s.x0; x < s.x1; ++x, pixel += 4)
                std::memcpy(pixel, black, 4);
        }
    return true;
}

} // namespace LivePixelMask

} // namespace veilbrook
