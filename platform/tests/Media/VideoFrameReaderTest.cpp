#include "VeilbrookPlatform/VideoFrameReader.h"

#include "VeilbrookTestSupport/MediaFixtureSupport.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace veilbrook;
using namespace veilbrook::test;

namespace {

QByteArray md5Hex(const QImage& image)
{
    QCryptographicHash hash(QCryptographicHash::Md5);
    for (int y = 0; y < image.height(); ++y)
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(image.constScanLine(y)), image.width() * 4));
    return hash.result().toHex();
}

// A 29.97 fps clip with B-frames, the rate whose frame times no 1/600 s grid holds.
class NtscClip : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new QTemporaryDir;
        path = dir->filePath(QStringLiteral("ntsc.mp4"));
        ASSERT_TRUE(makeClip(path,
            { "-f", "lavfi", "-i", "testsrc2=s=320x240:r=30000/1001", "-t", "3", "-c:v", "libx264", "-pix_fmt",
                "yuv420p", "-bf", "2", "-g", "12" }));
    }
    static void TearDownTestSuite() { delete dir; }
    static inline QTemporaryDir* dir = nullptr;
    static inline QString path;
};

} // namespace

TEST_F(NtscClip, FrameTimesAreTheStreamsPresentationTimes)
{
    const std::vector<double> expected = probeFrameTimes(path);
    ASSERT_EQ(expected.size(), 90u);
    VideoFrameReader reader(path);
    EXPECT_NEAR(reader.info().frameRate, 30000.0 / 1001, 1e-9);
    EXPECT_EQ(reader.info().width, 320);
    EXPECT_EQ(reader.info().height, 240);
    EXPECT_NEAR(reader.info().duration, 3.0, 0.04);
    std::vector<double> times;
    while (reader.readNext())
        times.push_back(reader.frameSeconds());
    ASSERT_EQ(times.size(), expected.size());
    for (std::size_t i = 0; i < times.size(); ++i) {
        EXPECT_NEAR(times[i], expected[i], 1e-6) << "frame " << i;
        if (i > 0) {
            EXPECT_GT(times[i], times[i - 1]) << "presentation order";
        }
    }
}

TEST_F(NtscClip, ExactReadsReturnTheFrameAskedFor)
{
    const std::vector<double> times = probeFrameTimes(path);
    ASSERT_GE(times.size(), 26u);
    VideoFrameReader reader(path, 1);
    // Out of order on purpose: each read seeks or reads on as it must.
    for (int k : { 25, 1, 2 }) {
        const auto image = reader.frameAt(times[std::size_t(k)]);
        ASSERT_TRUE(image) << "frame " << k;
        EXPECT_EQ(md5Hex(*image), frameMd5(path, k)) << "frame " << k;
    }
    // Frame 1 lies at 1001/30000 s; the 1/600 s grid puts it at 20/600 s, a
    // hair before. That time still names frame 1, never frame 0.
    const auto rounded = reader.frameAt(20.0 / 600.0);
    ASSERT_TRUE(rounded);
    EXPECT_EQ(md5Hex(*rounded), frameMd5(path, 1));
}

// Reading on to a frame ahead passes over the frames before it that nothing
// is decoded from, never the frame asked for; a read that seeks back after
// it decodes every frame again.
TEST_F(NtscClip, ExactReadsAheadAndBackGiveTheFramesAskedFor)
{
    std::vector<QByteArray> every;
    {
        VideoFrameReader all(path, 1);
        while (all.readNext())
            every.push_back(md5Hex(all.frameImage()));
    }
    const std::vector<double> times = probeFrameTimes(path);
    ASSERT_EQ(every.size(), 90u);
    ASSERT_EQ(times.size(), 90u);
    VideoFrameReader reader(path, 1);
    std::vector<std::size_t> asked;
    for (std::size_t k = 3; k < 90; k += 4)
        asked.push_back(k);
    for (std::size_t k : { 86, 43, 42, 41 })
        asked.push_back(k);
    for (std::size_t k : asked) {
        const auto image = reader.frameAt(times[k]);
        ASSERT_TRUE(image) << "frame " << k;
        EXPECT_EQ(md5Hex(*image), every[k]) << "frame " << k;
    }
}

TEST_F(NtscClip, ExactReadsRefuseTimesBetweenFramesAndPastTheEnd)
{
    VideoFrameReader reader(path, 1);
    EXPECT_FALSE(reader.frameAt(0.5 * 1001.0 / 30000.0)); // halfway between frames 0 and 1
    EXPECT_FALSE(reader.frameAt(30.0));
    EXPECT_FALSE(reader.frameAt(std::nan("")));
    EXPECT_TRUE(reader.frameAt(0.0)); // still usable afterwards
}

namespace {

// The frames a reader keeps at four a second (the first at or after every
// quarter second, as a scan keeps them), as time and picture, and how many
// frames it gave in all; `skipping` lets the frames before the next step go
// undecoded where nothing else is decoded from them. One decoding thread: a
// decoder on several threads takes packets further ahead of the frames it
// gives, and passes over fewer.
struct KeptFrames {
    std::vector<std::pair<double, QByteArray>> kept;
    int given = 0;
};

KeptFrames keptAtFourASecond(const QString& path, bool skipping)
{
    VideoFrameReader reader(path, 1);
    KeptFrames out;
    double next = 0;
    while (reader.readNext()) {
        ++out.given;
        if (reader.frameSeconds() < next)
            continue;
        out.kept.emplace_back(reader.frameSeconds(), md5Hex(reader.frameImage()));
        while (next <= reader.frameSeconds())
            next += 0.25;
        if (skipping)
            reader.skipUnreferencedBefore(next);
    }
    return out;
}

} // namespace

TEST_F(NtscClip, FramesLeftUndecodedBeforeTheNextStepAreNeverOnesKept)
{
    const KeptFrames every = keptAtFourASecond(path, false);
    const KeptFrames skipped = keptAtFourASecond(path, true);
    EXPECT_EQ(every.given, 90);
    EXPECT_EQ(skipped.kept, every.kept);
    EXPECT_LT(skipped.given, every.given) << "B-frames between two steps are left undecoded";
}

// A raw stream stamps no packet: a frame left out would shift the times of
// the frames after it, so every frame is decoded.
TEST(VideoFrameReader, AStreamWithoutTimesHasEveryFrameDecodedWhateverIsSkipped)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("raw.h264"));
    ASSERT_TRUE(makeClip(path,
        { "-f", "lavfi", "-i", "testsrc2=s=320x240:r=25", "-t", "2", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-bf",
            "2", "-g", "12", "-f", "h264" }));
    const KeptFrames every = keptAtFourASecond(path, false);
    const KeptFrames skipped = keptAtFourASecond(path, true);
    EXPECT_EQ(every.given, 50);
    EXPECT_EQ(skipped.given, every.given);
    EXPECT_EQ(skipped.kept, every.kept);
}

TEST(VideoFrameReader, FileWithoutVideoIsRefused)
{
    QTemporaryDir dir;
    const QString audio = dir.filePath(QStringLiteral("tone.m4a"));
    ASSERT_TRUE(makeClip(audio, { "-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:a", "aac" }));
    try {
        VideoFrameReader reader(audio);
        FAIL() << "opened an audio file as video";
    } catch (const MediaError& e) {
        EXPECT_EQ(e.code(), MediaError::Code::noVideoStream);
    }
    const QString text = dir.filePath(QStringLiteral("notes.mov"));
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("Pt seen 03/04, MRN 4471-22, not a movie\n");
    f.close();
    try {
        VideoFrameReader reader(text);
        FAIL() << "opened a text file as video";
    } catch (const MediaError& e) {
        EXPECT_EQ(e.code(), MediaError::Code::unreadable);
    }
}

TEST(VideoFrameReader, FramesComeUprightAsTheClipIsDisplayed)
{
    QTemporaryDir dir;
    const QString stored = dir.filePath(QStringLiteral("stored.mov"));
    const QString path = dir.filePath(QStringLiteral("turned.mov"));
    ASSERT_TRUE(makeClip(stored, { "-f", "lavfi", "-i", "testsrc2=s=320x180:r=30", "-t", "0.5", "-c:v", "libx264" }));
    // The tool's "rotate=90" marks a picture shown a quarter turn anticlockwise.
    ASSERT_TRUE(makeClip(path, { "-i", stored, "-c", "copy", "-metadata:s:v:0", "rotate=90" }));
    const MediaInfo info = probeMedia(path);
    EXPECT_EQ(info.rotation, 270);
    EXPECT_EQ(info.width, 320); // stored, not turned
    const QRectF shown = info.displayTransform.mapRect(QRectF(0, 0, info.width, info.height));
    EXPECT_EQ(shown.size(), QSizeF(180, 320));
    EXPECT_EQ(info.displaySize(), QSize(180, 320));

    // Frames and exact reads come as the tool shows them.
    VideoFrameReader reader(path);
    EXPECT_EQ(reader.frameSize(), QSize(180, 320));
    ASSERT_TRUE(reader.readNext());
    EXPECT_EQ(reader.frameImage().size(), QSize(180, 320));
    EXPECT_EQ(md5Hex(reader.frameImage()), frameMd5(path, 0));
    const auto exact = reader.frameAt(probeFrameTimes(path).at(7));
    ASSERT_TRUE(exact);
    EXPECT_EQ(md5Hex(*exact), frameMd5(path, 7));

    // Asked for, the stored frames; turned by the upright turn they are the same.
    VideoFrameReader asStored(path, 0, FrameOrientation::stored);
    EXPECT_EQ(asStored.frameSize(), QSize(320, 180));
    ASSERT_TRUE(asStored.readNext());
    const QImage frame = asStored.frameImage();
    EXPECT_EQ(frame.size(), QSize(320, 180));
    EXPECT_EQ(md5Hex(frame.transformed(info.uprightTurn())), frameMd5(path, 0));
}

TEST(VideoFrameReader, UprightTurnOfEachDisplayMatrix)
{
    // Stored 4 × 2; each matrix as the tool writes it for its option.
    struct Case {
        const char* option;
        QSize shown;
    };
    const Case cases[] = { { "rotate=0", QSize(64, 32) }, { "rotate=90", QSize(32, 64) },
        { "rotate=180", QSize(64, 32) }, { "rotate=270", QSize(32, 64) } };
    QTemporaryDir dir;
    const QString stored = dir.filePath(QStringLiteral("stored.mov"));
    ASSERT_TRUE(makeClip(stored, { "-f", "lavfi", "-i", "testsrc2=s=64x32:r=10", "-t", "0.3", "-c:v", "libx264" }));
    for (const Case& c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.option).replace(QLatin1Char('='), QLatin1Char('-')))
            + QStringLiteral(".mov");
        ASSERT_TRUE(makeClip(path, { "-i", stored, "-c", "copy", "-metadata:s:v:0", c.option }));
        VideoFrameReader reader(path);
        EXPECT_EQ(reader.frameSize(), c.shown) << c.option;
        ASSERT_TRUE(reader.readNext());
        EXPECT_EQ(md5Hex(reader.frameImage()), frameMd5(path, 0)) << c.option;
    }
}

TEST(VideoFrameReader, DurationFromTheLastPacketWhenTheContainerStatesNone)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("streamed.mkv"));
    // Written to a pipe, the Matroska muxer cannot go back to fill in the duration.
    const ToolRun run = runTool(QStringLiteral("ffmpeg"),
        { "-loglevel", "error", "-f", "lavfi", "-i", "testsrc2=s=160x120:r=25", "-t", "2", "-c:v", "libx264", "-f",
            "matroska", "pipe:1" });
    ASSERT_TRUE(run.ok());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(run.out);
    f.close();
    const MediaInfo info = probeMedia(path);
    EXPECT_NEAR(info.duration, 2.0, 0.05);
    // A streamed WebM, and a bare H.264 stream whose packets carry no time at all.
    for (const char* format : { "webm", "h264" }) {
        const QString other = dir.filePath(QStringLiteral("streamed.") + QLatin1String(format));
        const ToolRun streamed = runTool(QStringLiteral("ffmpeg"),
            { "-loglevel", "error", "-f", "lavfi", "-i", "testsrc2=s=160x120:r=25", "-t", "2", "-c:v",
                QLatin1String(format) == QLatin1String("webm") ? "libvpx" : "libx264", "-f", format, "pipe:1" });
        ASSERT_TRUE(streamed.ok());
        QFile file(other);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(streamed.out);
        file.close();
        EXPECT_NEAR(probeMedia(other).duration, 2.0, 0.05) << format;
    }
    // The scan for the end leaves the file readable from its start.
    VideoFrameReader reader(path);
    ASSERT_TRUE(reader.readNext());
    EXPECT_NEAR(reader.frameSeconds(), 0.0, 1e-9);
}
