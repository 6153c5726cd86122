#include "VeilbrookPlatform/VideoPlayer.h"

#include "VeilbrookPlatform/VideoFrameReader.h"
#include "VeilbrookTestSupport/MediaFixtureSupport.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace veilbrook;
using namespace veilbrook::test;

namespace {

// The frames' times as the media layer reads them (ffprobe prints them
// rounded), checked against ffprobe's.
std::vector<double> frameTimes(const QString& path)
{
    std::vector<double> times;
    VideoFrameReader reader(path, 1);
    while (reader.readNext())
        times.push_back(reader.frameSeconds());
    const std::vector<double> probed = probeFrameTimes(path);
    EXPECT_EQ(times.size(), probed.size());
    for (std::size_t i = 0; i < std::min(times.size(), probed.size()); ++i)
        EXPECT_NEAR(times[i], probed[i], 1e-5);
    return times;
}

QByteArray pixelsMd5(const QImage& image)
{
    const QImage bgra = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QCryptographicHash hash(QCryptographicHash::Md5);
    for (int y = 0; y < bgra.height(); ++y)
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(bgra.constScanLine(y)), bgra.width() * 4));
    return hash.result().toHex();
}

bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 10000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// A 2 s clip at 29.97 fps with B-frames: its frame times fall off every
// round grid, so a seek that rounds shows the neighbouring frame.
class PlayerClip : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new QTemporaryDir;
        path = dir->filePath(QStringLiteral("ntsc.mp4"));
        ASSERT_TRUE(makeClip(path,
            { "-f", "lavfi", "-i", "testsrc2=s=160x120:r=30000/1001", "-t", "2", "-c:v", "libx264", "-pix_fmt",
                "yuv420p", "-bf", "2", "-g", "15" }));
        times = frameTimes(path);
    }
    static void TearDownTestSuite() { delete dir; }

    // The frame the reader hands out at `index`, the reference for what the player shows.
    static QByteArray referenceMd5(std::size_t index)
    {
        VideoFrameReader reader(path, 1);
        const auto frame = reader.frameAt(times.at(index));
        return frame ? pixelsMd5(*frame) : QByteArray();
    }

    static inline QTemporaryDir* dir = nullptr;
    static inline QString path;
    static inline std::vector<double> times;
};

} // namespace

// A seek to a frame's own time, to a time just short of the next frame, and
// to a time before the first frame each shows the frame presented then.
TEST_F(PlayerClip, SeeksShowTheFramePresentedAtTheTime)
{
    ASSERT_GE(times.size(), 40u);
    VideoPlayer player(path);
    ASSERT_TRUE(pumpUntil([&] { return player.currentFrameTime().has_value(); }));
    EXPECT_EQ(*player.currentFrameTime(), times[0]);

    struct Case {
        double at;
        std::size_t shown;
    };
    const Case cases[] = {
        { times[1], 1 }, // 0.0333667 s: a 1/600 s grid would give frame 0
        { times[13] - 1e-4, 12 },
        { times[31], 31 },
        { times[7], 7 }, // backwards
        { -1, 0 },
        { 50, times.size() - 1 },
    };
    for (const Case& c : cases) {
        player.seek(c.at);
        ASSERT_TRUE(pumpUntil([&] { return player.currentFrameTime() == times[c.shown]; })) << "seek to " << c.at;
        EXPECT_EQ(pixelsMd5(player.currentFrame()), referenceMd5(c.shown)) << "seek to " << c.at;
        EXPECT_FALSE(player.isPlaying());
    }
    // Paused, the clock stays where the seek put it.
    player.seek(times[20]);
    EXPECT_DOUBLE_EQ(player.currentTime(), times[20]);
}

// Playing moves the clock and the frames on; pausing holds both; the clock
// never passes the end of the clip.
TEST_F(PlayerClip, PlaysInTimeAndStopsTheClockAtTheEnd)
{
    VideoPlayer player(path);
    ASSERT_TRUE(pumpUntil([&] { return player.currentFrameTime().has_value(); }));
    player.seek(1.0);
    player.play();
    EXPECT_TRUE(player.isPlaying());
    QElapsedTimer wall;
    wall.start();
    ASSERT_TRUE(pumpUntil([&] { return wall.elapsed() >= 300; }));
    const double moved = player.currentTime() - 1.0;
    EXPECT_GT(moved, 0.2);
    EXPECT_LT(moved, 0.6);
    ASSERT_TRUE(pumpUntil([&] { return player.currentFrameTime().value_or(0) > 1.2; }));

    player.pause();
    const double held = player.currentTime();
    const auto heldFrame = player.currentFrameTime();
    ASSERT_TRUE(pumpUntil([&] { return wall.elapsed() >= 500; }));
    EXPECT_DOUBLE_EQ(player.currentTime(), held);
    EXPECT_EQ(player.currentFrameTime(), heldFrame);

    player.play();
    ASSERT_TRUE(pumpUntil([&] { return player.currentFrameTime() == times.back(); }));
    ASSERT_TRUE(pumpUntil([&] { return wall.elapsed() >= 2200; }));
    EXPECT_LE(player.currentTime(), probeMedia(path).duration);
    EXPECT_GE(player.currentTime(), times.back());
    EXPECT_FALSE(player.failure());
}

// A file that is no movie says so, once, and shows nothing.
TEST(VideoPlayer, AFileThatIsNoMovieFails)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("notes.mp4"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("this is not a movie, only some text with a movie's name");
    file.close();
    VideoPlayer player(path);
    QSignalSpy failed(&player, &VideoPlayer::failed);
    ASSERT_TRUE(pumpUntil([&] { return failed.count() > 0; }));
    EXPECT_TRUE(player.failure());
    EXPECT_TRUE(player.currentFrame().isNull());
    player.play();
    player.seek(1);
    QCoreApplication::processEvents();
    EXPECT_EQ(failed.count(), 1);
}

// A clip stored sideways with a rotation tag is shown as displayed, the way
// the ffmpeg tool turns it: the same size and the marked corner in the same place.
TEST(VideoPlayer, ARotatedClipIsShownUpright)
{
    QTemporaryDir dir;
    const QString stored = dir.filePath(QStringLiteral("stored.mp4"));
    const QString rotated = dir.filePath(QStringLiteral("rotated.mp4"));
    const QString reference = dir.filePath(QStringLiteral("reference.png"));
    ASSERT_TRUE(makeClip(stored,
        { "-f", "lavfi", "-i", "color=c=red:s=160x120:r=10,drawbox=x=0:y=0:w=40:h=30:color=blue:t=fill", "-t", "1",
            "-c:v", "libx264", "-pix_fmt", "yuv420p" }));
    ASSERT_TRUE(runTool(QStringLiteral("ffmpeg"),
        { "-y", "-loglevel", "error", "-i", stored, "-c", "copy", "-metadata:s:v:0", "rotate=90", rotated })
                    .ok());
    ASSERT_TRUE(
        runTool(QStringLiteral("ffmpeg"), { "-y", "-loglevel", "error", "-i", rotated, "-frames:v", "1", reference })
            .ok());
    const QImage expected(reference);
    ASSERT_EQ(expected.size(), QSize(120, 160));

    VideoPlayer player(rotated);
    ASSERT_TRUE(pumpUntil([&] { return !player.currentFrame().isNull(); }));
    const QImage shown = player.currentFrame();
    ASSERT_EQ(shown.size(), expected.size());
    const auto isBlue = [](QColor c) { return c.blue() > 150 && c.red() < 100; };
    for (QPoint corner : { QPoint(5, 5), QPoint(114, 5), QPoint(5, 154), QPoint(114, 154) })
        EXPECT_EQ(isBlue(shown.pixelColor(corner)), isBlue(expected.pixelColor(corner)))
            << corner.x() << "," << corner.y();
}
