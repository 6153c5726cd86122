#pragma once

#include <QImage>
#include <QRectF>

#include <cstddef>
#include <vector>

namespace veilbrook {

// A frame's pixels as the recorder holds them. `bgra` is false for any other
// layout (planar YUV, RGB byte order…), which the mask refuses.
struct FramePixels {
    unsigned char* data = nullptr;
    int width = 0;
    int height = 0;
    std::ptrdiff_t bytesPerRow = 0;
    bool bgra = false;

    // The pixels of a 32-bit image whose bytes are blue, green, red, alpha
    // (ARGB32 and its premultiplied and opaque forms on this machine).
    static FramePixels of(QImage& image);
};

// Blacks out rectangles of a captured frame in place, all or none.
namespace LivePixelMask {

// Paints every rectangle (rounded outwards to whole pixels) opaque black and
// answers true; answers false, leaving every byte as it was, when the list is
// empty, the frame is not BGRA or has no pixels, its rows are shorter than
// width × 4 bytes, or any rectangle is not finite, reaches outside the frame
// or covers no pixel.
bool fill(const FramePixels& frame, const std::vector<QRectF>& pixelRects);

} // namespace LivePixelMask

} // namespace veilbrook
