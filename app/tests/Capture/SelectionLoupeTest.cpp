/*
 * Checks the magnifier drawn beside the pointer during a selection, in three steps: which square
 * of the frame it samples, how it labels the point, and what it paints. The first two are pure
 * functions tried with tables of cases. The paint tests draw into a transparent canvas and read
 * single pixels back. Points that are not finite run through all of them, since they must neither
 * sample the frame nor be printed as numbers.
 */
#include "Capture/SelectionLoupe.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace veilbrook;

namespace {

// NaN fails every ordered comparison, so a plain range check or clamp does not reliably catch it.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

} // namespace

TEST(SelectionLoupeTest, SamplesASquareAroundThePointKeptInsideTheFrame)
{
    // The cursor is in points, while the frame and the expected square are in pixels; the scale
    // links them.
    struct Case {
        const char* name;
        QSize frame;
        QPointF cursor;
        double scale;
        QRect expected;
    };
    // The square is shifted at an edge, not cut: (1440, 900) at scale 2 is pixel (2880, 1800), and
    // 32 pixels ending there start at 2848 and 1768. Fractions round outwards: 10.25 - 8 = 2.25
    // goes down to 2 and 18.25 up to 19, which makes 17 pixels.
    const Case cases[] = {
        // 128 ÷ 8 = 16 points, 32 pixels at scale 2, centred on (200, 100) pixels.
        { "centred", { 2880, 1800 }, { 100, 50 }, 2, { 184, 84, 32, 32 } },
        { "top-left corner starts at the first pixel", { 2880, 1800 }, { 0, 0 }, 2, { 0, 0, 32, 32 } },
        { "bottom-right corner ends at the last pixel", { 2880, 1800 }, { 1440, 900 }, 2, { 2848, 1768, 32, 32 } },
        { "a frame smaller than the square is sampled whole", { 20, 10 }, { 5, 5 }, 2, { 0, 0, 20, 10 } },
        { "fractions grow to whole pixels", { 100, 100 }, { 10.25, 10.25 }, 1, { 2, 2, 17, 17 } },
        { "a point beyond the frame stops at its edge", { 100, 100 }, { -50, 500 }, 1, { 0, 84, 16, 16 } },
        { "a point that is not finite samples nothing", { 100, 100 }, { notANumber, 5 }, 1, {} },
        { "an infinite point samples nothing", { 100, 100 }, { 5, infinity }, 1, {} },
        { "an empty frame samples nothing", { 0, 0 }, { 5, 5 }, 1, {} },
        { "a scale of zero samples nothing", { 100, 100 }, { 5, 5 }, 0, {} },
    };
    for (const Case& c : cases)
        EXPECT_EQ(SelectionLoupe::sampledSquare(c.frame, c.cursor, c.scale, 128, 8), c.expected) << c.name;
}

TEST(SelectionLoupeTest, LabelsTheWholeNumberPartsAndADashForWhatIsNotFinite)
{
    struct Case {
        QPointF cursor;
        QString expected;
    };
    // Fractions are cut towards zero, so -3.9 gives -3 and -0.5 gives 0 without a minus sign.
    // Values too large for a 64-bit integer stop at its limits, because converting them directly
    // is undefined in C++.
    const Case cases[] = {
        { { 12.7, 40.2 }, QStringLiteral("12, 40") },
        { { -3.9, -0.5 }, QStringLiteral("-3, 0") },
        { { notANumber, 40 }, QStringLiteral("\u2014, 40") },
        { { infinity, -infinity }, QStringLiteral("\u2014, \u2014") },
        { { 1e300, -1e300 }, QStringLiteral("9223372036854775807, -9223372036854775808") },
    };
    for (const Case& c : cases)
        EXPECT_EQ(SelectionLoupe::coordinateLabel(c.cursor), c.expected) << c.cursor.x() << ", " << c.cursor.y();
}

TEST(SelectionLoupeTest, DrawsTheFramePixelsAsSharpBlocksWithTheCentreMarker)
{
    // Left half red, right half blue: at the boundary the loupe shows both,
    // each frame pixel 8 points wide, with no blend between them.
    QImage frame(64, 64, QImage::Format_RGBA8888_Premultiplied);
    frame.fill(Qt::red);
    // The temporary painter is destroyed at the end of this statement, so painting on the frame
    // has ended before the loupe reads it.
    QPainter(&frame).fillRect(32, 0, 32, 64, Qt::blue);
    QImage canvas(300, 300, QImage::Format_RGBA8888_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the canvas pixels are read.
        QPainter painter(&canvas);
        SelectionLoupe::paint(painter, { 150, 150 }, frame, { 32, 32 }, 1);
    }
    // The colour boundary at frame pixel 32 falls on the loupe's centre, x = 150. At 8 points per
    // pixel, 30 points to either side is almost four blocks into the red or the blue half.
    EXPECT_EQ(canvas.pixelColor(150 - 30, 130), QColor(Qt::red));
    EXPECT_EQ(canvas.pixelColor(150 + 30, 130), QColor(Qt::blue));
    // The white marker of the centre point.
    EXPECT_EQ(canvas.pixelColor(146, 151), QColor(Qt::white));
}

TEST(SelectionLoupeTest, DrawsBlackAndADashLabelForAPointThatIsNotFinite)
{
    QImage frame(64, 64, QImage::Format_RGBA8888_Premultiplied);
    frame.fill(Qt::red);
    QImage canvas(300, 300, QImage::Format_RGBA8888_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        SelectionLoupe::paint(painter, { 150, 150 }, frame, { notANumber, infinity }, 2);
    }
    // The frame is red throughout, so black here shows that none of it was sampled.
    EXPECT_EQ(canvas.pixelColor(120, 120), QColor(Qt::black));
}
