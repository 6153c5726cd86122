/*
 * Checks the Grey raster operations on images small enough to work out by hand, then
 * DrawnBoxTracker on a clip encoded for the purpose. The clip is made once for the fixture and its
 * tests only read it; the patch in it stands at x = 40 + 5n on frame n, which gives the true place
 * to compare with. The tracker takes the frame times to serve and the boxes by id, and returns for
 * each id a rectangle per time. Its failures arrive as exceptions that carry a code.
 */
#include "VeilbrookAppKit/DrawnBoxTracker.h"

#include "VeilbrookPlatform/MediaFile.h"
#include "VeilbrookTestSupport/MediaFixtureSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace veilbrook;
using namespace veilbrook::test;

namespace {

// Pixels run row by row without padding, so the vector has to hold width × height values.
Grey raster(int width, int height, std::vector<std::uint8_t> pixels)
{
    Grey g;
    g.width = width;
    g.height = height;
    g.pixels = std::move(pixels);
    return g;
}

// Shared area divided by the area of the union: 1 for equal rectangles and 0 for disjoint ones. At
// least one rectangle needs an area, or the division is 0 by 0.
double iou(const QRectF& a, const QRectF& b)
{
    const QRectF i = a.intersected(b);
    const double inter = i.width() * i.height();
    return inter / (a.width() * a.height() + b.width() * b.height() - inter);
}

// A textured 64 × 64 patch moving 5 pixels right every frame over flat grey.
class MovingPatch : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new QTemporaryDir;
        path = dir->filePath(QStringLiteral("moving.mp4"));
        // One second at 30 frames a second gives 30 frames. On the last the patch spans x 185 to
        // 249, so it never leaves the 320-pixel frame, and its rows 80 to 144 stay clear of the
        // flat box used below.
        ASSERT_TRUE(makeClip(path,
            { "-f", "lavfi", "-i", "color=c=gray:s=320x240:r=30", "-f", "lavfi", "-i", "testsrc2=s=64x64:r=30",
                "-filter_complex", "[0][1]overlay=x='40+5*n':y=80:shortest=1", "-t", "1", "-c:v", "libx264", "-crf",
                "12", "-pix_fmt", "yuv420p" }));
        // The times are read back from the file rather than computed as n / 30, because results
        // are looked up by the exact double.
        times = probeFrameTimes(path);
    }
    static void TearDownTestSuite() { delete dir; }
    static inline QTemporaryDir* dir = nullptr;
    static inline QString path;
    static inline std::vector<double> times;
};

} // namespace

TEST(Grey, EdgeMapComparesEachPixelWithItsRightAndLowerNeighbours)
{
    QImage image(4, 2, QImage::Format_Grayscale8);
    const std::uint8_t rows[2][4] = { { 10, 20, 40, 40 }, { 10, 10, 10, 40 } };
    for (int y = 0; y < 2; ++y)
        std::memcpy(image.scanLine(y), rows[y], 4);
    const auto edges = Grey::edgeMap(image, 1.0);
    ASSERT_TRUE(edges);
    // Each value is the sum of the differences to the right and lower neighbours: the 20 in the
    // first row gives |40 − 20| + |10 − 20| = 30. A neighbour beyond the edge adds nothing, so the
    // bottom right pixel is 0.
    EXPECT_EQ(edges->pixels, (std::vector<std::uint8_t> { 10, 30, 30, 0, 0, 0, 30, 0 }));
    // Sides truncated, at least one pixel.
    EXPECT_EQ(Grey::edgeMap(QImage(7, 3, QImage::Format_Grayscale8), 0.25)->width, 1);
    EXPECT_FALSE(Grey::edgeMap(QImage(), 0.25));
}

TEST(Grey, CropTruncatesRoundsUpAndNeedsTwoByTwo)
{
    // Each pixel holds its own index, y × 10 + x, so the values in the cut show where they came
    // from.
    std::vector<std::uint8_t> pixels(10 * 10);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = std::uint8_t(i);
    const Grey g = raster(10, 10, pixels);
    const auto cut = g.crop(QRectF(-3.5, 2.7, 6.1, 2.1)); // left 0, right ⌈2.6⌉ = 3, top 2, bottom ⌈4.8⌉ = 5
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->rect, QRect(0, 2, 3, 3));
    EXPECT_EQ(cut->grey.pixels, (std::vector<std::uint8_t> { 20, 21, 22, 30, 31, 32, 40, 41, 42 }));
    EXPECT_FALSE(g.crop(QRectF(9, 0, 5, 5))); // one column left
    EXPECT_FALSE(g.crop(QRectF(30, 30, 5, 5)));
}

TEST(Grey, BestMatchTiesGoToTheSmallerYThenTheSmallerX)
{
    const std::vector<std::uint8_t> pattern { 0, 200, 90, 30 };
    const Grey templ = raster(2, 2, pattern);
    const auto frameWith = [&](std::vector<QPoint> at) {
        Grey frame = raster(12, 12, std::vector<std::uint8_t>(144, 0));
        for (QPoint p : at)
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 2; ++x)
                    frame.pixels[std::size_t((p.y() + y) * 12 + p.x() + x)] = pattern[std::size_t(y * 2 + x)];
        return frame;
    };
    // Both copies match exactly and lie equally far from the starting place (4, 4), so only the
    // tie rule can choose. The copy at y = 2 wins although its x is larger.
    const auto byRow = frameWith({ QPoint(2, 5), QPoint(5, 2) }).bestMatch(templ, QRectF(4, 4, 2, 2), 5);
    ASSERT_TRUE(byRow);
    EXPECT_EQ(byRow->rect, QRectF(5, 2, 2, 2));
    // On the same row, 3 pixels to either side of the start, the smaller x decides.
    const auto byColumn = frameWith({ QPoint(7, 3), QPoint(1, 3) }).bestMatch(templ, QRectF(4, 4, 2, 2), 5);
    ASSERT_TRUE(byColumn);
    EXPECT_EQ(byColumn->rect, QRectF(1, 3, 2, 2));
    EXPECT_NEAR(byColumn->score, 1.0, 1e-12);
    // Out of reach, and a uniform template: nothing.
    EXPECT_NE(frameWith({ QPoint(9, 9) }).bestMatch(templ, QRectF(0, 0, 2, 2), 2)->rect, QRectF(9, 9, 2, 2));
    EXPECT_FALSE(frameWith({ QPoint(1, 1) }).bestMatch(raster(2, 2, { 7, 7, 7, 7 }), QRectF(0, 0, 2, 2), 5));
}

TEST(DrawnBoxTracker, NothingToTrackTouchesNoFile)
{
    const QUuid id = QUuid::createUuid();
    EXPECT_TRUE(
        DrawnBoxTracker::track(QStringLiteral("/nonexistent/clip.mov"), {}, { { id, QRectF(0, 0, 4, 4) } }).empty());
    EXPECT_TRUE(DrawnBoxTracker::track(QStringLiteral("/nonexistent/clip.mov"), { 0.0 }, {}).empty());
}

TEST_F(MovingPatch, FollowsThePatchAndKeysByFrameTime)
{
    // The true positions below use the index into times as the frame number, so a missing or extra
    // frame would shift them all.
    ASSERT_EQ(times.size(), 30u);
    const QUuid patch = QUuid::createUuid();
    const QUuid flat = QUuid::createUuid();
    const QRectF drawn(40, 80, 64, 64);
    const QRectF flatBox(200, 10, 40, 20);
    std::vector<double> shown;
    // Only every third frame is asked for, so the patch moves 15 pixels from one served time to
    // the next.
    for (std::size_t n = 0; n < times.size(); n += 3)
        shown.push_back(times[n]);
    std::vector<double> progress;
    const BoxPathSet paths = DrawnBoxTracker::track(path, { shown.rbegin(), shown.rend() }, // any order
        { { patch, drawn }, { flat, flatBox } }, [&](double f) { progress.push_back(f); });
    ASSERT_EQ(paths.at(patch).size(), shown.size());
    EXPECT_EQ(progress.back(), 1.0);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const double t = shown[i];
        ASSERT_TRUE(paths.at(patch).count(t)) << t;
        const QRectF truth(40 + 5.0 * double(i * 3), 80, 64, 64);
        const QRectF got = paths.at(patch).at(t);
        if (i == 0) {
            EXPECT_EQ(got, drawn) << "the first time keeps the drawn box";
        } else {
            // The added margin is taken off first: a 72 × 72 box placed perfectly around the 64 ×
            // 64 patch would score only 4096 / 5184, about 0.79. With it removed, a sideways error
            // of up to 7 pixels still passes.
            EXPECT_GT(iou(got.adjusted(4, 4, -4, -4), truth), 0.8) << "t=" << t;
            EXPECT_EQ(got.size(), QSizeF(72, 72)) << "grown by 4 on every side";
        }
        // Flat grey has no edges to follow: the box stays where it was drawn.
        EXPECT_EQ(paths.at(flat).at(t), flatBox);
    }
}

TEST_F(MovingPatch, UnservedTimesAndBoxesOutsideTheFrameFail)
{
    const QUuid id = QUuid::createUuid();
    // Returning normally counts as a failure, as does another code.
    const auto failsWith = [&](std::vector<double> shown, QRectF box, DrawnBoxTrackerError::Code code) {
        try {
            DrawnBoxTracker::track(path, shown, { { id, box } });
            ADD_FAILURE() << "tracking succeeded";
        } catch (const DrawnBoxTrackerError& e) {
            EXPECT_EQ(e.code(), code);
        }
    };
    const QRectF inside(40, 80, 64, 64);
    failsWith({ 0.0, 0.05 }, inside, DrawnBoxTrackerError::Code::frameUnreadable); // between two frames
    // NaN equals no frame time. The two good times beside it do not save the call: one time that
    // cannot be served fails the whole track.
    failsWith({ 0.0, times[3], std::nan("") }, inside, DrawnBoxTrackerError::Code::frameUnreadable);
    failsWith({ 0.0, 5.0 }, inside, DrawnBoxTrackerError::Code::frameUnreadable); // past the end
    failsWith({ 0.0 }, QRectF(1000, 1000, 10, 10), DrawnBoxTrackerError::Code::boxHasNoContent);
}

TEST_F(MovingPatch, TimesListedTwiceAreServedOnce)
{
    const QUuid id = QUuid::createUuid();
    const std::map<QUuid, QRectF> boxes { { id, QRectF(40, 80, 64, 64) } };
    const std::vector<double> once { times[0], times[3], times[6] };
    const BoxPathSet expected = DrawnBoxTracker::track(path, once, boxes);
    std::vector<double> progress;
    const BoxPathSet twice = DrawnBoxTracker::track(
        path, { times[6], times[3], times[0], times[3], times[6] }, boxes, [&](double f) { progress.push_back(f); });
    EXPECT_EQ(twice, expected);
    ASSERT_EQ(twice.at(id).size(), 3u);
    // Progress counts distinct times, so five entries naming three frames give three steps, not
    // five.
    EXPECT_EQ(progress, (std::vector<double> { 1.0 / 3, 2.0 / 3, 1.0 }));
}
