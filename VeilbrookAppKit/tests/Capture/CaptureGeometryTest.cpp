/*
 * Pins down the arithmetic that carries a selected rectangle from screen coordinates to image
 * pixels. The cases follow the steps of a capture: moving between global and display coordinates,
 * widening to whole pixels, scaling onto an image or a buffer, and keeping a rectangle inside a
 * container. The functions are called statically with plain values, so no case depends on another.
 * Much of the tables is about input that cannot be used, such as zero, infinite or not-a-number
 * values, where the result is the unchanged rectangle, a size of 0 or no rectangle.
 */
#include "VeilbrookAppKit/CaptureGeometry.h"

#include <gtest/gtest.h>

#include <limits>

using namespace veilbrook;

namespace {

constexpr double infinite = std::numeric_limits<double>::infinity();
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

// Turns a result into text, so that a missing rectangle and a present one compare the same way and
// a failure prints readably. std::to_string writes six decimals, which also hides tiny rounding
// differences.
std::string text(const std::optional<QRectF>& r)
{
    if (!r)
        return "none";
    return std::to_string(r->x()) + "," + std::to_string(r->y()) + " " + std::to_string(r->width()) + "x"
        + std::to_string(r->height());
}

} // namespace

TEST(CaptureGeometryTest, ConvertsBetweenGlobalAndDisplayCoordinates)
{
    // The vertical axis is flipped: 900 - 20 - 40 = 840 is the distance of the far edge from the
    // other end.
    EXPECT_EQ(CaptureGeometry::cgGlobalRect(QRectF(10, 20, 30, 40), 900), QRectF(10, 840, 30, 40));
    // A rectangle of negative height counts by its normalised extent.
    EXPECT_EQ(CaptureGeometry::cgGlobalRect(QRectF(10, 60, 30, -40), 900), QRectF(10, 840, 30, 40));
    // The display's origin is subtracted: 1500 - 1440 = 60 and 100 - (-200) = 300.
    EXPECT_EQ(CaptureGeometry::displayLocalRect(QRectF(1500, 100, 50, 60), QRectF(1440, -200, 1920, 1080)),
        QRectF(60, 300, 50, 60));
}

TEST(CaptureGeometryTest, AlignsToWholePixelsAndRoundsSizes)
{
    // Edges move outwards to whole pixels and are then scaled back. In the first row x runs from
    // 10.3 to 110.4, at scale 2 from 20.6 to 220.8, widened to 20 and 221, which gives 10.0 and a
    // width of 100.5. A scale that is zero, negative or not finite leaves the rectangle as it is.
    const struct {
        QRectF rect;
        double scale;
        QRectF aligned;
    } rows[] = {
        { { 10.3, 5.2, 100.1, 50.0 }, 2, { 10.0, 5.0, 100.5, 50.5 } },
        { { 10.3, 5.2, 100.1, 50.0 }, 0, { 10.3, 5.2, 100.1, 50.0 } },
        { { 10.3, 5.2, 100.1, 50.0 }, -1, { 10.3, 5.2, 100.1, 50.0 } },
        { { 10.3, 5.2, 100.1, 50.0 }, notANumber, { 10.3, 5.2, 100.1, 50.0 } },
        { { 10.3, 5.2, 100.1, 50.0 }, infinite, { 10.3, 5.2, 100.1, 50.0 } },
        // A selection thinner than half a pixel still covers one pixel.
        { { 4.1, 4.1, 0.2, 0.2 }, 2, { 4.0, 4.0, 0.5, 0.5 } },
        // Fractional scales.
        { { 1, 1, 10, 10 }, 1.5, { 2.0 / 3.0, 2.0 / 3.0, 32.0 / 3.0, 32.0 / 3.0 } },
    };
    for (const auto& row : rows) {
        const QRectF got = CaptureGeometry::pixelAligned(row.rect, row.scale);
        // Compared with a tolerance, since values such as 2/3 have no exact double.
        EXPECT_NEAR(got.x(), row.aligned.x(), 1e-12) << row.scale;
        EXPECT_NEAR(got.y(), row.aligned.y(), 1e-12) << row.scale;
        EXPECT_NEAR(got.width(), row.aligned.width(), 1e-12) << row.scale;
        EXPECT_NEAR(got.height(), row.aligned.height(), 1e-12) << row.scale;
    }

    // Each axis is judged alone: a width that is not a number becomes 0 while the height is still
    // 10 * 2 = 20. The last height, 10 * 1e10, needs more than 32 bits.
    const struct {
        QRectF rect;
        double scale;
        CaptureGeometry::PixelSize size;
    } sizes[] = {
        { { 0, 0, 100.25, 50.25 }, 2, { 201, 101 } }, { { 0, 0, 0.25, 0.24 }, 2, { 1, 0 } }, // halves away from zero
        { { 0, 0, 1440, 900 }, 1.25, { 1800, 1125 } }, { { 0, 0, notANumber, 10 }, 2, { 0, 20 } },
        { { 0, 0, 10, 10 }, infinite, { 0, 0 } }, { { 0, 0, 1e300, 10 }, 1e10, { 0, 100000000000 } }, // beyond 64 bits
    };
    for (const auto& row : sizes)
        EXPECT_EQ(CaptureGeometry::pixelSize(row.rect, row.scale), row.size) << row.rect.width() << " at " << row.scale;
}

TEST(CaptureGeometryTest, MapsDisplayAreasOntoImagesClampingAndOntoBuffersRefusing)
{
    const QRectF display(0, 0, 1440, 900);
    const QSizeF image(2880, 1800);
    // The image has 2880 / 1440 = 2 pixels per unit. Over the right edge, x starts at 1400 * 2 =
    // 2800, so cropRect keeps the 80 pixels left up to 2880, while pixelRect gives nothing for an
    // area that does not fit whole. With another aspect the scales differ, 2 across and 1620 / 900
    // = 1.8 down, and both refuse. Areas are relative to the display, so its origin of 1440 in the
    // last row changes nothing.
    const struct {
        const char* what;
        QRectF area;
        QSizeF size;
        QRectF bounds;
        std::optional<QRectF> crop;
        std::optional<QRectF> pixels;
    } rows[] = {
        { "inside", { 10, 10, 100, 100 }, image, display, QRectF(20, 20, 200, 200), QRectF(20, 20, 200, 200) },
        { "over the right edge", { 1400, 10, 100, 100 }, image, display, QRectF(2800, 20, 80, 200), std::nullopt },
        { "one pixel beyond the buffer", { 0, 0, 1440.5, 900 }, image, display, QRectF(0, 0, 2880, 1800),
            std::nullopt },
        { "wholly outside", { 1500, 10, 100, 100 }, image, display, std::nullopt, std::nullopt },
        { "left of the origin", { -10, 0, 20, 20 }, image, display, QRectF(0, 0, 20, 40), std::nullopt },
        { "another aspect", { 10, 10, 100, 100 }, { 2880, 1620 }, display, std::nullopt, std::nullopt },
        { "empty image", { 10, 10, 100, 100 }, { 0, 1800 }, display, std::nullopt, std::nullopt },
        { "empty display", { 10, 10, 100, 100 }, image, { 0, 0, 0, 900 }, std::nullopt, std::nullopt },
        { "a sliver", { 4.1, 4.1, 0.1, 0.1 }, image, display, QRectF(8, 8, 1, 1), QRectF(8, 8, 1, 1) },
        { "not finite", { notANumber, 10, 100, 100 }, image, display, std::nullopt, std::nullopt },
        { "infinite display", { 10, 10, 100, 100 }, image, { 0, 0, infinite, 900 }, std::nullopt, std::nullopt },
        { "display not at the origin", { 10, 10, 100, 100 }, image, { 1440, 0, 1440, 900 }, QRectF(20, 20, 200, 200),
            QRectF(20, 20, 200, 200) },
    };
    for (const auto& row : rows) {
        EXPECT_EQ(text(CaptureGeometry::cropRect(row.area, row.size, row.bounds)), text(row.crop)) << row.what;
        EXPECT_EQ(text(CaptureGeometry::pixelRect(row.area, row.size, row.bounds)), text(row.pixels)) << row.what;
    }
}

TEST(CaptureGeometryTest, ClampsRectanglesInsideAContainer)
{
    // The size stays and only the position moves: x rises from -20 to 0, and y falls to 60 - 50 =
    // 10 so that the lower edge fits.
    EXPECT_EQ(CaptureGeometry::clamped(QRectF(-20, 30, 50, 50), QSizeF(100, 60)), QRectF(0, 10, 50, 50));
    EXPECT_EQ(CaptureGeometry::clamped(QRectF(80, -5, 50, 20), QSizeF(100, 60)), QRectF(50, 0, 50, 20));
    // Wider than the container: it ends at 0 on that axis.
    EXPECT_EQ(CaptureGeometry::clamped(QRectF(30, 10, 150, 20), QSizeF(100, 60)), QRectF(0, 10, 150, 20));
    // A negative width is normalised first: 70 with -50 covers 20 to 70, which already fits.
    EXPECT_EQ(CaptureGeometry::clamped(QRectF(70, 10, -50, 20), QSizeF(100, 60)), QRectF(20, 10, 50, 20));
}
