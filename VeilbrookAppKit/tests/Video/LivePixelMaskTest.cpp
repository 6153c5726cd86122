/*
 * Tests painting opaque black boxes straight into the bytes of a video frame. Boxes grow outwards
 * to whole pixels, and the frame may have padding after each row. The fill is all or nothing: one
 * unusable box or an unsuitable frame makes it return false with no byte changed. The helpers
 * build a grey frame with marked padding and look for black pixels by byte offset, so stray writes
 * show up as well.
 */
#include "VeilbrookAppKit/LivePixelMask.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace veilbrook;

namespace {

// A frame of opaque mid grey (every byte 0x80 but alpha 0xff), rows padded
// to `stride` bytes with a marker byte.
std::vector<unsigned char> greyFrame(int width, int height, int stride)
{
    std::vector<unsigned char> bytes(std::size_t(stride) * height, 0xAB);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            unsigned char* p = bytes.data() + std::size_t(y) * stride + std::size_t(x) * 4;
            p[0] = p[1] = p[2] = 0x80;
            p[3] = 0xff;
        }
    return bytes;
}

bool isBlack(const std::vector<unsigned char>& bytes, int stride, int x, int y)
{
    // Rows are `stride` bytes apart, not width × 4, so the same stride must be passed here as was
    // used to build the frame.
    const unsigned char* p = bytes.data() + std::size_t(y) * stride + std::size_t(x) * 4;
    return p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 255;
}

} // namespace

TEST(LivePixelMask, PaintsWholePixelsRoundedOutwards)
{
    const int w = 40, h = 40, stride = w * 4 + 12; // padded rows
    auto bytes = greyFrame(w, h, stride);
    // The frame only points at the vector's bytes, so fills show up in `bytes` directly and the
    // vector must not be resized while the frame is in use.
    const FramePixels frame { bytes.data(), w, h, stride, true };
    // Across, 10.2 to 15.2 widens to 10 to 16 and covers columns 10 to 15; down, 20.7 to 25.7
    // widens to 20 to 26 and covers rows 20 to 25.
    ASSERT_TRUE(LivePixelMask::fill(frame, { QRectF(10.2, 20.7, 5.0, 5.0) }));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            EXPECT_EQ(isBlack(bytes, stride, x, y), x >= 10 && x <= 15 && y >= 20 && y <= 25) << x << "," << y;
    // Row padding is never touched.
    for (int y = 0; y < h; ++y)
        for (int i = w * 4; i < stride; ++i)
            EXPECT_EQ(bytes[std::size_t(y) * stride + i], 0xAB);
}

TEST(LivePixelMask, EdgesAndZeroWidths)
{
    const int w = 20, h = 10;
    auto bytes = greyFrame(w, h, w * 4);
    const FramePixels frame { bytes.data(), w, h, w * 4, true };
    // Ending exactly on the right and bottom edges is inside.
    EXPECT_TRUE(LivePixelMask::fill(frame, { QRectF(15, 5, 5, 5) }));
    EXPECT_TRUE(isBlack(bytes, w * 4, 19, 9));
    // A zero width at a fractional x still covers the column it lies in.
    EXPECT_TRUE(LivePixelMask::fill(frame, { QRectF(2.5, 0, 0, 1) }));
    EXPECT_TRUE(isBlack(bytes, w * 4, 2, 0));
    EXPECT_FALSE(isBlack(bytes, w * 4, 3, 0));
}

TEST(LivePixelMask, RefusalsLeaveEveryByteAsItWas)
{
    const int w = 20, h = 10;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const QRectF fine(1, 1, 3, 3);
    struct Case {
        const char* name;
        std::vector<QRectF> rects;
        bool bgra = true;
        std::ptrdiff_t stride = 20 * 4;
        int width = 20;
    };
    // Bad boxes come after a good one on purpose: a fill that painted while still checking would
    // already have blackened the first box, so the whole list has to be checked before the first
    // write. In the frame cases the box itself fits, so the refusal can only come from the format,
    // the stride (79 bytes where 80 are needed) or the width.
    const std::vector<Case> cases {
        { "empty list", {} },
        { "not BGRA", { fine }, false },
        { "rows too short", { fine }, true, 20 * 4 - 1 },
        { "no pixels", { fine }, true, 0, 0 },
        { "crosses the right edge by a fraction", { fine, QRectF(15, 0, 5.01, 2) } },
        { "crosses the bottom edge", { fine, QRectF(0, 9, 2, 1.5) } },
        { "negative origin", { fine, QRectF(-0.5, 0, 2, 2) } },
        { "zero width at a whole x", { fine, QRectF(4, 4, 0, 3) } },
        { "not a number", { fine, QRectF(nan, 1, 2, 2) } },
        { "infinite", { fine, QRectF(1, 1, inf, 2) } },
        { "huge", { fine, QRectF(1, 1, 1e300, 2) } },
    };
    for (const Case& c : cases) {
        // The real buffer keeps its full 20×10 size in each case; only the description handed to
        // the fill varies.
        auto bytes = greyFrame(w, h, w * 4);
        const auto before = QCryptographicHash::hash(
            QByteArrayView(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())),
            QCryptographicHash::Md5);
        EXPECT_FALSE(LivePixelMask::fill(FramePixels { bytes.data(), c.width, h, c.stride, c.bgra }, c.rects))
            << c.name;
        EXPECT_EQ(QCryptographicHash::hash(
                      QByteArrayView(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())),
                      QCryptographicHash::Md5),
            before)
            << c.name;
    }
}

TEST(LivePixelMask, FramePixelsOfAnImage)
{
    QImage bgra(8, 8, QImage::Format_ARGB32_Premultiplied);
    bgra.fill(Qt::white);
    EXPECT_TRUE(LivePixelMask::fill(FramePixels::of(bgra), { QRectF(0, 0, 2, 2) }));
    EXPECT_EQ(bgra.pixel(1, 1), qRgb(0, 0, 0));
    EXPECT_EQ(bgra.pixel(2, 2), qRgb(255, 255, 255));
    // The same pixels with red and blue in swapped byte order. The fill takes only BGRA, so this
    // image is refused although the box fits.
    QImage rgba(8, 8, QImage::Format_RGBA8888);
    rgba.fill(Qt::white);
    EXPECT_FALSE(LivePixelMask::fill(FramePixels::of(rgba), { QRectF(0, 0, 2, 2) }));
}
