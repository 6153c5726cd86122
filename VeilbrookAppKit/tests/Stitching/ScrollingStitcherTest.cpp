/*
 * Checks that frames of a scrolled page are joined into one tall picture, mostly by cutting a
 * generated page into windows and asking for the page back. Each frame is reduced to a signature
 * of grey rows, the signatures of two neighbours give the number of rows they share, and the later
 * frame is laid over the end of the earlier one by that amount. A seam without a confident match
 * is still joined, but marked with a red band two rows high. The helpers draw pages and noise that
 * are the same on every run and find the band again by its colour.
 */
#include "VeilbrookAppKit/ScrollingStitcher.h"

#include "VeilbrookPlatform/Error.h"
#include "VeilbrookTestSupport/DrawingTestSupport.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace veilbrook;
namespace Stitcher = veilbrook::ScrollingStitcher;

namespace {

// A long page: dark to light from top to bottom, with a ripple down the page
// so that neighbouring rows differ and one across it so that columns do.
QImage tallPage(int width, int height)
{
    // This format stores red, green, blue and alpha as bytes in that order on every platform,
    // which the writes by index below rely on. Alpha is 255 throughout, so premultiplied and plain
    // colours are the same.
    QImage page(width, height, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < height; ++y) {
        auto* row = page.scanLine(y);
        // Runs from 0 in the first row to 255 in the last, so a page needs at least two rows. The
        // ripple repeats about every 44 rows.
        const double down = 255.0 * y / (height - 1) + 12.75 * std::sin(y / 7.0);
        for (int x = 0; x < width; ++x) {
            // Both ripples together can push the sum some 32 below 0 or above 255. Without the
            // clamp such values would wrap around when stored in a byte.
            const int value = std::clamp(int(std::lround(down + 20 * std::sin(x / 50.0))), 0, 255);
            row[x * 4 + 0] = std::uint8_t(value);
            row[x * 4 + 1] = std::uint8_t(255 - value);
            row[x * 4 + 2] = std::uint8_t((value + x) % 256);
            row[x * 4 + 3] = 255;
        }
    }
    return page;
}

// The page seen through a window `frameHeight` high, scrolled to each top.
std::vector<QImage> cut(const QImage& page, const std::vector<int>& tops, int frameHeight)
{
    // The height is cut at the end of the page, because QImage::copy() would fill rows beyond it
    // with transparent pixels. A window of 400 rows at row 1300 of a 1500-row page thus has 200.
    std::vector<QImage> frames;
    for (int top : tops)
        frames.push_back(page.copy(0, top, page.width(), std::min(frameHeight, page.height() - top)));
    return frames;
}

QImage noise(int width, int height, quint32 seed)
{
    // The same seed gives the same picture each time, and two seeds give two unrelated pictures.
    QRandomGenerator random(seed);
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            row[x] = random.generate() | 0xFF000000u; // opaque in either byte order
    }
    return image;
}

int largestChannelDifference(const QImage& a, const QImage& b)
{
    // One common layout for both, so that equal byte positions mean equal channels. Only the size
    // of the first picture is walked, so the second has to be at least as large.
    const QImage x = a.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    const QImage y = b.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    int largest = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int i = 0; i < x.width() * 4; ++i)
            largest = std::max(largest, std::abs(int(x.constScanLine(row)[i]) - int(y.constScanLine(row)[i])));
    return largest;
}

bool rowIsSeam(const QImage& image, int row)
{
    // A row counts only if all its pixels have exactly the band's colour; a single other pixel
    // rules it out.
    for (int x = 0; x < image.width(); ++x)
        if (image.pixelColor(x, row) != QColor(242, 77, 51))
            return false;
    return true;
}

int seamRows(const QImage& image)
{
    int rows = 0;
    for (int y = 0; y < image.height(); ++y)
        rows += rowIsSeam(image, y) ? 1 : 0;
    return rows;
}

// Builds the signature of flat rows, one for each level, by repeating the level across all
// signature columns. This lets the search be tested without drawing pictures.
Stitcher::GreySignature rowsOf(std::vector<int> levels)
{
    Stitcher::GreySignature signature;
    for (int level : levels)
        signature.insert(signature.end(), Stitcher::signatureColumns, std::uint8_t(level));
    return signature;
}

} // namespace

TEST(ScrollingStitcherTest, FramesOfAScrolledPageStitchBackIntoThePage)
{
    // The last window starts at row 2400 and ends at 3000, so the windows cover the whole page and
    // the result can be compared with it.
    const QImage page = tallPage(800, 3000);
    // 600-row frames every 480 rows: 120 rows of overlap at each seam.
    const auto result = Stitcher::stitchFrames(cut(page, { 0, 480, 960, 1440, 1920, 2400 }, 600));
    ASSERT_TRUE(result.image);
    EXPECT_EQ(result.image->size(), page.size());
    EXPECT_EQ(result.uncertainSeams, 0);
    EXPECT_EQ(result.leftOut, 0);
    EXPECT_LE(largestChannelDifference(*result.image, page), 1);
}

TEST(ScrollingStitcherTest, UnevenScrollStepsAndAShortLastFrameStillGiveThePage)
{
    const QImage page = tallPage(500, 1500);
    // The overlaps are 50, 330, 120, 90 and 110 rows, and the last frame has only 200 rows.
    const auto stitched = Stitcher::stitch(cut(page, { 0, 350, 420, 700, 1010, 1300 }, 400));
    ASSERT_TRUE(stitched);
    EXPECT_EQ(stitched->size(), page.size());
    EXPECT_LE(largestChannelDifference(*stitched, page), 1);
}

TEST(ScrollingStitcherTest, ASignatureSqueezesEachRowIntoTwentyFourGreyValues)
{
    // Left half black, right half white; premultiplied colour over black.
    QImage halves = veilbrook::testing::filledImage(48, 3, Qt::black);
    for (int y = 0; y < 3; ++y)
        for (int x = 24; x < 48; ++x)
            halves.setPixelColor(x, y, Qt::white);
    // With 48 pixels for 24 columns, each column averages two pixels, so columns 0 to 11 are black
    // and the rest white. Three rows make 72 values, and index 48 is where the third row begins.
    const auto signature = Stitcher::greySignature(halves);
    ASSERT_EQ(signature.size(), 72u);
    for (int c = 0; c < 24; ++c)
        EXPECT_EQ(signature[std::size_t(48 + c)], c < 12 ? 0 : 255) << c;

    // A picture narrower than 24 pixels still gives 24 values for each row. Fully transparent
    // pixels read as black.
    EXPECT_EQ(Stitcher::greySignature(veilbrook::testing::filledImage(5, 2, QColor(0, 0, 0, 0))), rowsOf({ 0, 0 }));
    EXPECT_EQ(Stitcher::greySignature(veilbrook::testing::filledImage(5, 2, QColor(90, 90, 90))), rowsOf({ 90, 90 }));
    // Another pixel layout reads the same.
    EXPECT_EQ(Stitcher::greySignature(veilbrook::testing::filledImage(30, 1, QColor(90, 90, 90))
                                          .convertToFormat(QImage::Format_ARGB32_Premultiplied)),
        rowsOf({ 90 }));
    EXPECT_EQ(
        Stitcher::greySignature(
            veilbrook::testing::filledImage(30, 1, QColor(90, 90, 90)).convertToFormat(QImage::Format_Grayscale8)),
        rowsOf({ 90 }));
    EXPECT_TRUE(Stitcher::greySignature(QImage()).empty());
}

TEST(ScrollingStitcherTest, TheOverlapSearchFollowsItsCandidateRangeAndTieRule)
{
    struct Case {
        const char* name;
        Stitcher::GreySignature prev;
        int prevHeight;
        Stitcher::GreySignature next;
        int nextHeight;
        Stitcher::Overlap expected;
    };
    // In flat frames each candidate matches equally well, which brings out the tie rule: the
    // smallest one wins.
    const auto flat = [](int rows, int level = 128) { return rowsOf(std::vector<int>(std::size_t(rows), level)); };
    // Rows 0, 1, 2, … (level = row number), so only one overlap matches.
    std::vector<int> ramp(100);
    for (int i = 0; i < 100; ++i)
        ramp[std::size_t(i)] = i;
    // The levels start at 63, so the first 37 rows, 63 to 99, repeat the last 37 rows of the ramp.
    // That makes 37 the one exact overlap.
    std::vector<int> rampFrom63(100);
    for (int i = 0; i < 100; ++i)
        rampFrom63[std::size_t(i)] = std::min(63 + i, 255);
    // The smallest candidate is a twentieth of the shorter frame but at least 2 rows: 100 rows
    // give 5, while 30 rows and 10 rows give 2. Confidence needs a mean difference below 14; at 14
    // the best candidate is still returned, but marked as unsure.
    const std::vector<Case> cases {
        { "identical uniform frames of 100: the smallest candidate, 5", flat(100), 100, flat(100), 100, { 5, true } },
        { "frames of 30 start at 2 rows", flat(30), 30, flat(30), 30, { 2, true } },
        { "frames of 3 try 2 rows", flat(3), 3, flat(3), 3, { 2, true } },
        { "frames of 2 have no candidate", flat(2), 2, flat(2), 2, { 0, false } },
        { "the shorter frame sets the range", flat(100), 100, flat(10), 10, { 2, true } },
        { "the one true overlap wins", rowsOf(ramp), 100, rowsOf(rampFrom63), 100, { 37, true } },
        { "a mean difference of 13 is confident", flat(100, 0), 100, flat(100, 13), 100, { 5, true } },
        { "a mean difference of exactly 14 is not", flat(100, 0), 100, flat(100, 14), 100, { 5, false } },
        { "heights without their signature give nothing", flat(10), 100, flat(100), 100, { 0, false } },
        { "an empty frame gives nothing", {}, 0, flat(10), 10, { 0, false } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Stitcher::bestOverlap(c.prev, c.prevHeight, c.next, c.nextHeight), c.expected) << c.name;
}

TEST(ScrollingStitcherTest, SeamsItIsNotSureOfAreMarkedWithARedBand)
{
    struct Case {
        const char* name;
        std::vector<QImage> frames;
        int height;
        std::vector<int> seamRows;
    };
    // The expected heights are the sum of the frames less their overlaps: 100 + 100 - 5 = 195, and
    // 2 + 2 - 0 = 4. In the second case the lower frame starts at row 2, so the band covers rows 1
    // and 2.
    const std::vector<Case> cases {
        { "identical uniform frames overlap by 5 rows, no seam",
            { veilbrook::testing::filledImage(60, 100, Qt::gray), veilbrook::testing::filledImage(60, 100, Qt::gray) },
            195, {} },
        { "frames of 2 rows cannot overlap: a band across the seam",
            { veilbrook::testing::filledImage(60, 2, Qt::gray), veilbrook::testing::filledImage(60, 2, Qt::gray) }, 4,
            { 1, 2 } },
        { "unrelated frames are still overlapped by their best candidate", { noise(80, 300, 1), noise(80, 300, 2) }, -1,
            {} },
        { "each later frame starts below the one before, less the overlap",
            { veilbrook::testing::filledImage(60, 100, Qt::gray), veilbrook::testing::filledImage(60, 60, Qt::gray),
                veilbrook::testing::filledImage(60, 30, Qt::gray) },
            100 + 60 - 3 + 30 - 2, {} },
    };
    for (const Case& c : cases) {
        const auto result = Stitcher::stitchFrames(c.frames);
        ASSERT_TRUE(result.image) << c.name;
        // A height of -1 marks the noise case, where the best overlap is not known beforehand. It
        // is checked only for having two band rows.
        if (c.height > 0) {
            EXPECT_EQ(result.image->height(), c.height) << c.name;
        }
        std::vector<int> seams;
        for (int y = 0; y < result.image->height(); ++y)
            if (rowIsSeam(*result.image, y))
                seams.push_back(y);
        if (c.height > 0) {
            EXPECT_EQ(seams, c.seamRows) << c.name;
        } else {
            EXPECT_EQ(seamRows(*result.image), 2) << c.name;
        }
        // Each uncertain seam is two rows high, so half the band rows is the number of such seams.
        EXPECT_EQ(result.uncertainSeams, int(seams.size()) / 2) << c.name;
    }
}

TEST(ScrollingStitcherTest, TheRedBandSitsOnTheLastRowAboveTheLowerFrameAndItsFirstRow)
{
    const QImage upper = noise(80, 300, 1);
    const QImage lower = noise(80, 300, 2);
    // Runs the search by itself on the same pictures, because the best overlap of two noise
    // pictures cannot be told in advance. The expected positions below are derived from it.
    const auto overlap
        = Stitcher::bestOverlap(Stitcher::greySignature(upper), 300, Stitcher::greySignature(lower), 300);
    // A confident match would leave no band to look for, so the rest of the test depends on this.
    ASSERT_FALSE(overlap.confident);
    const auto stitched = Stitcher::stitch({ upper, lower });
    ASSERT_TRUE(stitched);
    // The row of the result where the lower frame begins.
    const int top = 300 - overlap.rows;
    EXPECT_EQ(stitched->height(), top + 300);
    EXPECT_TRUE(rowIsSeam(*stitched, top - 1));
    EXPECT_TRUE(rowIsSeam(*stitched, top));
    // The band hides row top - 1 of the upper frame and the first row of the lower one, so both
    // are left out of the comparison. All other rows must be unchanged, and where the frames
    // overlap the lower one is seen.
    EXPECT_EQ(largestChannelDifference(stitched->copy(0, 0, 80, top - 1), upper.copy(0, 0, 80, top - 1)), 0);
    EXPECT_EQ(largestChannelDifference(stitched->copy(0, top + 1, 80, 299), lower.copy(0, 1, 80, 299)), 0);
}

TEST(ScrollingStitcherTest, OnlyFramesAsWideAsTheFirstTakePart)
{
    const QImage page = tallPage(300, 900);
    std::vector<QImage> frames = cut(page, { 0, 300, 600 }, 300);
    // One pixel narrower than the first frame is enough to be left out. The null image after it is
    // counted as left out too.
    frames.insert(frames.begin() + 1, tallPage(299, 300));
    frames.insert(frames.begin() + 2, QImage());
    const auto result = Stitcher::stitchFrames(frames);
    ASSERT_TRUE(result.image);
    EXPECT_EQ(result.leftOut, 2);
    EXPECT_EQ(result.image->width(), 300);

    // With no other frame as wide, the first comes back unchanged, in its own
    // pixel layout.
    const QImage first = noise(64, 50, 7).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // The other two are one pixel wider and one pixel narrower, so the width has to match exactly
    // in both directions.
    const auto alone = Stitcher::stitchFrames({ first, noise(65, 50, 8), noise(63, 50, 9) });
    ASSERT_TRUE(alone.image);
    EXPECT_EQ(*alone.image, first);
    EXPECT_EQ(alone.image->format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(alone.leftOut, 2);

    EXPECT_EQ(*Stitcher::stitch({ first }), first);
    // An empty list gives no picture, and no exception either.
    EXPECT_FALSE(Stitcher::stitch({}));
    const auto none = Stitcher::stitchFrames({ QImage(), QImage() });
    EXPECT_FALSE(none.image);
    EXPECT_EQ(none.failure, Stitcher::Failure::noFrames);
    // Null frames are counted as left out even though no usable first frame exists to compare them
    // with.
    EXPECT_EQ(none.leftOut, 2);
}

TEST(ScrollingStitcherTest, APictureTallerThanTheCapIsNotMade)
{
    // Uniform frames overlap by the smallest candidate, 2,000 rows: 78,000 in all.
    const auto tall = Stitcher::stitchFrames(
        { veilbrook::testing::filledImage(4, 40'000, Qt::gray), veilbrook::testing::filledImage(4, 40'000, Qt::gray) });
    EXPECT_FALSE(tall.image);
    // The reason tells a picture that would be too tall from a list without usable frames; in both
    // cases there is no image.
    EXPECT_EQ(tall.failure, Stitcher::Failure::tooLarge);

    // The cap holds for a single frame as well, although nothing has to be joined. A width of 1
    // keeps these tall pictures small in memory.
    const auto single = Stitcher::stitchFrames({ veilbrook::testing::filledImage(1, Stitcher::maxOutputHeight + 1) });
    EXPECT_FALSE(single.image);
    EXPECT_EQ(single.failure, Stitcher::Failure::tooLarge);

    // The cap itself is still allowed; only a taller picture is refused.
    const auto atCap = Stitcher::stitchFrames({ veilbrook::testing::filledImage(1, Stitcher::maxOutputHeight) });
    EXPECT_TRUE(atCap.image);
}

TEST(ScrollingStitcherTest, AFrameWithTransparentPixelsIsLaidOverTheOneBefore)
{
    const QImage red = veilbrook::testing::filledImage(30, 100, QColor(200, 0, 0));
    const QImage clear = veilbrook::testing::filledImage(30, 100, QColor(0, 0, 0, 0));
    const auto stitched = Stitcher::stitch({ red, clear });
    ASSERT_TRUE(stitched);
    // Grey 60 against 0 is no confident match: the smallest candidate, 5 rows,
    // with the band on rows 94 and 95.
    ASSERT_EQ(stitched->height(), 195);
    EXPECT_EQ(stitched->pixelColor(0, 93), QColor(200, 0, 0));
    EXPECT_TRUE(rowIsSeam(*stitched, 94));
    EXPECT_TRUE(rowIsSeam(*stitched, 95));
    // Row 97 lies in the overlap, rows 95 to 99. The transparent frame is blended over the red one
    // there, so red shows through; copying its pixels would have erased it.
    EXPECT_EQ(stitched->pixelColor(0, 97), QColor(200, 0, 0));
    // Row 150 is covered by the transparent frame alone and stays transparent, so nothing is
    // painted behind the frames.
    EXPECT_EQ(stitched->pixelColor(0, 150).alpha(), 0);
}

TEST(ScrollingStitcherTest, StopsWhenAskedTo)
{
    std::stop_source stop;
    // The stop is requested before the call, so the outcome does not depend on timing.
    stop.request_stop();
    const QImage page = tallPage(100, 400);
    // A stop ends in an exception, not in a partial picture or a failure value.
    EXPECT_THROW(Stitcher::stitchFrames(cut(page, { 0, 200 }, 200), stop.get_token()), Cancelled);
}
