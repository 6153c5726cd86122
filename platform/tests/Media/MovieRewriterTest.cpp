/*
 * Rewrites a clip in which some neighbouring frames carry the same time, handing each picture back
 * unchanged from the callback. The test then compares three views of the clip: the times the
 * callback saw, the counts in the result, and the frames probed and decoded from the output.
 * Together they show that no frame is dropped, repeated or reordered when times collide.
 */
#include "VeilbrookPlatform/MovieFiles.h"
#include "VeilbrookPlatform/VideoFrameReader.h"
#include "VeilbrookTestSupport/MediaFixtureSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace veilbrook;
using namespace veilbrook::test;

namespace {

// Mean absolute difference per colour channel, 0 for equal pictures and 255 at most. The loops
// take their bounds from the first picture, so both need the same size.
double difference(const QImage& a, const QImage& b)
{
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    return sum / (3.0 * a.width() * a.height());
}

} // namespace

TEST(MovieRewriter, FramesSharingATimeAreAllWrittenInOrder)
{
    QTemporaryDir dir;
    const QString plain = dir.filePath(QStringLiteral("plain.mkv"));
    const QString shared = dir.filePath(QStringLiteral("shared.mkv"));
    ASSERT_TRUE(makeClip(plain, { "-f", "lavfi", "-i", "testsrc2=s=160x120:r=30", "-t", "1", "-c:v", "mjpeg" }));
    // Frames 0 and 1, 3 and 4, … share one time, as a recorder with a coarse clock writes them.
    ASSERT_TRUE(makeClip(shared, { "-i", plain, "-c", "copy", "-bsf:v", "setts=ts=trunc(N*2/3)*50" }));
    const std::vector<double> sourceTimes = probeFrameTimes(shared);
    ASSERT_EQ(sourceTimes.size(), 30u);
    ASSERT_EQ(sourceTimes[0], sourceTimes[1]);

    std::vector<double> seen;
    int sharing = 0;
    const QString out = dir.filePath(QStringLiteral("out.mov"));
    const RewriteResult result = rewriteMovie(shared, out, [&](const RewriteFrame& f) {
        seen.push_back(f.seconds);
        sharing += f.sharesTime ? 1 : 0;
        return RewriteOutput::of(f.image());
    });
    // Compared exactly: the callback gets the source times, and the shift that separates shared
    // ones shows only in the output.
    EXPECT_EQ(seen, sourceTimes);
    // Three frames span two times (0, 0, 50 ms), so 30 frames have 20 times, and one frame of each
    // of the 10 pairs is counted.
    EXPECT_EQ(sharing, 10);
    EXPECT_EQ(result.framesWritten, 30);
    EXPECT_EQ(result.framesRetimed, 10);

    // Every frame is in the file, in its order, each a moment after the one it shared a time with.
    const std::vector<double> times = probeFrameTimes(out);
    ASSERT_EQ(times.size(), 30u);
    for (std::size_t i = 0; i < times.size(); ++i) {
        EXPECT_NEAR(times[i], sourceTimes[i], 0.001) << "frame " << i;
        if (i > 0) {
            EXPECT_GT(times[i], times[i - 1]) << "frame " << i;
        }
    }
    // Each is its own picture: closer to its source frame than to the one before.
    auto frames = [](const QString& path) {
        std::vector<QImage> all;
        VideoFrameReader reader(path);
        while (reader.readNext())
            all.push_back(reader.frameImage());
        return all;
    };
    const std::vector<QImage> written = frames(out);
    const std::vector<QImage> original = frames(shared);
    ASSERT_EQ(written.size(), original.size());
    // Starts at 1 because frame 0 has no predecessor. A frame written twice in place of its
    // successor would be nearer to the earlier source picture and fail here.
    for (std::size_t i = 1; i < written.size(); ++i)
        EXPECT_LT(difference(written[i], original[i]), difference(written[i], original[i - 1])) << "frame " << i;
}
