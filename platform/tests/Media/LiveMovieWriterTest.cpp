/*
 * Appends flat coloured pictures to a live movie writer by tick number, then checks what reaches
 * the disk. The first test goes through append, finish and release before it probes the file's
 * mode, stream properties and frame times and decodes a frame back. The second ends a writer
 * without finishing it, or makes the opening throw, and expects an empty folder each time.
 */
#include "VeilbrookPlatform/LiveMovieWriter.h"

#include "VeilbrookPlatform/VideoFrameReader.h"
#include "VeilbrookTestSupport/MediaFixtureSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace veilbrook;
using namespace veilbrook::test;

namespace {

QImage flat(const QSize& size, QRgb colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

} // namespace

TEST(LiveMovieWriterTest, WritesH264InAMovieWithTheTicksAsTimesAndAnOddSizeMadeEven)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("live.mov"));
    auto writer = openLiveMovieWriter(path, { QSize(321, 241), 30 });
    // Ticks with a gap (frames left out while grabbing) and one that does not follow.
    const std::vector<std::int64_t> ticks = { 0, 1, 2, 5, 6, 7, 8, 9 };
    // Even ticks are orange and odd ones blue, so the first frame decoded later must be the orange
    // of tick 0.
    for (std::int64_t tick : ticks)
        EXPECT_TRUE(writer->append(flat(QSize(321, 241), tick % 2 ? 0xff2060c0 : 0xffc06020), tick));
    // Tick 9 was already taken, so this append returns false; the frame count checked below shows
    // it added nothing.
    EXPECT_FALSE(writer->append(flat(QSize(321, 241), 0xff000000), 9));
    // Nothing is at the destination until the movie is finished.
    EXPECT_FALSE(QFile::exists(path));
    writer->finish();
    writer.reset();

    ASSERT_TRUE(QFile::exists(path));
    struct stat info { };
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(probeStream(path, QStringLiteral("v:0"), QStringLiteral("codec_name")), QStringLiteral("h264"));
    EXPECT_EQ(probeStream(path, QStringLiteral("v:0"), QStringLiteral("pix_fmt")), QStringLiteral("yuv420p"));
    // 4:2:0 chroma is halved both ways, so 321 × 241 grows to 322 × 242.
    EXPECT_EQ(probeStream(path, QStringLiteral("v:0"), QStringLiteral("width")), QStringLiteral("322"));
    EXPECT_EQ(probeStream(path, QStringLiteral("v:0"), QStringLiteral("height")), QStringLiteral("242"));
    EXPECT_EQ(probeStream(path, QStringLiteral("v:0"), QStringLiteral("r_frame_rate")), QStringLiteral("30/1"));
    const std::vector<double> times = probeFrameTimes(path);
    ASSERT_EQ(times.size(), ticks.size());
    // Ticks map to seconds by the rate, gaps included: the fourth frame has tick 5 and lies at
    // 5/30 s, not 3/30 s.
    for (size_t i = 0; i < ticks.size(); ++i)
        EXPECT_NEAR(times[i], double(ticks[i]) / 30, 1e-5) << i;

    // The frames read back with their colours.
    VideoFrameReader reader(path);
    ASSERT_TRUE(reader.readNext());
    const QRgb first = reader.frameImage().pixel(100, 100);
    EXPECT_NEAR(qRed(first), 0xc0, 6);
    EXPECT_NEAR(qBlue(first), 0x20, 6);
}

TEST(LiveMovieWriterTest, AWriterDroppedUnfinishedOrFailingToOpenLeavesNothing)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("dropped.mov"));
    {
        // The inner scope destroys the writer with one frame appended and no finish.
        auto writer = openLiveMovieWriter(path, { QSize(64, 48), 60 });
        writer->append(flat(QSize(64, 48), 0xff808080), 0);
    }
    EXPECT_TRUE(folderEntries(dir.path()).isEmpty());

    // In turn: a folder that does not exist, a zero frame rate, a zero width.
    EXPECT_THROW(openLiveMovieWriter(dir.filePath(QStringLiteral("missing/x.mov")), { QSize(64, 48), 30 }), MediaError);
    EXPECT_THROW(openLiveMovieWriter(path, { QSize(64, 48), 0 }), MediaError);
    EXPECT_THROW(openLiveMovieWriter(path, { QSize(0, 48), 30 }), MediaError);
    EXPECT_TRUE(folderEntries(dir.path()).isEmpty());
}
