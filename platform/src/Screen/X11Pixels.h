#pragma once

#include "Screen/XcbSession.h"
#include "VeilbrookPlatform/ScreenSource.h"

#include <QImage>
#include <QRect>
#include <QRegion>

#include <memory>

namespace veilbrook::x11 {

inline constexpr QRgb maskFill = screenMaskFill;
// What a recording's frames show of a hidden window: black, as a movie
// shows nothing.
inline constexpr QRgb recordingMaskFill = 0xff000000;

// The largest image read in one call, in pixels (two 8K monitors side by side).
inline constexpr qint64 maxPixels = qint64(16384) * 8192;

// Where the three channels sit in a 32-bit pixel.
struct PixelLayout {
    int red = 16, green = 8, blue = 0;
};

// Reads an area of one size of a drawable again and again: through one MIT-SHM
// segment kept for every read when the server offers it and `sharedMemory`
// allows, else by GetImage. Used on one thread at a time.
class PixelReader {
public:
    PixelReader(
        const XcbSession& session, const QSize& size, std::uint8_t depth, xcb_visualid_t visual, bool sharedMemory);
    ~PixelReader();
    PixelReader(const PixelReader&) = delete;
    PixelReader& operator=(const PixelReader&) = delete;

    // False when the drawable's pixel layout is not 32 bits per pixel with
    // 8-bit channels, or the size is empty or too large: nothing can be read.
    bool usable() const { return m_usable; }
    bool sharesMemory() const { return m_segment != nullptr; }
    QSize size() const { return m_size; }

    // The area at `origin` into `image`, which has the reader's size and is
    // Format_RGBA8888_Premultiplied (RGBA bytes) or Format_RGB32 (BGRA bytes),
    // made opaque. False on any failure; `answer` says which.
    bool read(xcb_drawable_t drawable, const QPoint& origin, QImage& image, Answer& answer);

private:
    class SharedSegment;
    void attachSegment();
    size_t byteCount() const;

    const XcbSession& m_session;
    QSize m_size;
    bool m_usable = false;
    PixelLayout m_layout;
    std::unique_ptr<SharedSegment> m_segment;
    std::uint32_t m_seg = 0;
};

// `area` of a drawable of the given depth and visual as an opaque
// Format_RGBA8888_Premultiplied image, read through MIT-SHM when offered and
// `sharedMemory` allows, else in one GetImage. Null on any failure (an area
// outside the drawable, a pixel layout other than 32 bits per pixel with
// 8-bit channels, an X error, a lost connection); `answer` says which.
QImage readPixels(const XcbSession& session, xcb_drawable_t drawable, const QRect& area, std::uint8_t depth,
    xcb_visualid_t visual, bool sharedMemory, Answer& answer);

// Paints `region` with `fill`.
void fillMasked(QImage& image, const QRegion& region, QRgb fill = maskFill);

// Draws the pointer's current image where it is on the root, for an image
// showing `area` of the root at one image pixel per root pixel. Nothing when
// XFixes is missing or the pointer is elsewhere.
void drawPointer(const XcbSession& session, QImage& image, const QRect& area);

} // namespace veilbrook::x11
