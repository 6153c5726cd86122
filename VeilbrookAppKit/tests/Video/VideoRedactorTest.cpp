#include "VeilbrookAppKit/VideoRedactor.h"

#include "VeilbrookPlatform/VideoFrameReader.h"
#include "VeilbrookTestSupport/FileFixtureSupport.h"
#include "VeilbrookTestSupport/MediaFixtureSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace veilbrook;
using namespace veilbrook::test;
using Sample = VideoRegionTrack::Sample;
using Code = VideoRedactorError::Code;

namespace {

const QRectF marked(40, 40, 80, 60);

DetectedEntity markedBox()
{
    return DetectedEntity::make(
        EntityType::Kind::name, QStringLiteral("x"), 0.9, DetectionSource::vision, Locus::region(marked));
}

// Brightest channel over the box, shrunk by the redactor's growth margin's
// opposite to stay clear of the encoder's blur at the edge.
int brightestInside(const QImage& frame, const QRectF& box)
{
    int most = 0;
    const QRect r = box.toRect().adjusted(2, 2, -2, -2);
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb p = frame.pixel(x, y);
            most = std::max({ most, qRed(p), qGreen(p), qBlue(p) });
        }
    return most;
}

double meanDifference(const QImage& a, const QImage& b)
{
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    return sum / (3.0 * a.width() * a.height());
}

template <typename F> void expectRedactorError(F&& f, Code code)
{
    try {
        f();
        ADD_FAILURE() << "the re-encode succeeded";
    } catch (const VideoRedactorError& e) {
        EXPECT_EQ(e.code(), code);
    }
}

// 3 s at 30 fps with two audio tracks, in a QuickTime movie.
class RedactorClips : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new QTemporaryDir;
        source = dir->filePath(QStringLiteral("source.mov"));
        ASSERT_TRUE(makeClip(source,
            { "-f", "lavfi", "-i", "testsrc2=s=320x240:r=30", "-f", "lavfi", "-i",
                "sine=frequency=440:sample_rate=48000", "-f", "lavfi", "-i", "sine=frequency=880:sample_rate=44100",
                "-map", "0:v", "-map", "1:a", "-map", "2:a", "-t", "3", "-c:v", "libx264", "-c:a", "aac" }));
        frameTimes = probeFrameTimes(source);
    }
    static void TearDownTestSuite() { delete dir; }
    static inline QTemporaryDir* dir = nullptr;
    static inline QString source;
    static inline std::vector<double> frameTimes;
};

} // namespace

TEST_F(RedactorClips, VerifiedTrackStartsAtTheFirstReadFrameAndHoldsBetweenReads)
{
    ASSERT_EQ(frameTimes.size(), 90u);
    const QString out = dir->filePath(QStringLiteral("verified.mov"));
    const auto track = VideoRegionTrack::verified(
        { Sample { frameTimes[30], { markedBox() }, {} }, Sample { frameTimes[60], { markedBox() }, {} } }, 1.0 / 30);
    std::vector<double> progress;
    VideoRedactor::redact(
        source, out, track, {}, RedactionStyle::solid, std::nullopt, [&](double f) { progress.push_back(f); });
    EXPECT_EQ(progress.back(), 1.0);

    EXPECT_EQ(probeStream(out, QStringLiteral("v:0"), QStringLiteral("codec_name")), QStringLiteral("h264"));
    EXPECT_EQ(probeStream(out, QStringLiteral("v:0"), QStringLiteral("width")), QStringLiteral("320"));
    EXPECT_EQ(probeStream(out, QStringLiteral("v:0"), QStringLiteral("height")), QStringLiteral("240"));
    const ToolRun format = runTool(QStringLiteral("ffprobe"),
        { "-v", "error", "-show_entries", "format=format_name", "-of", "default=nw=1:nk=1", out });
    EXPECT_TRUE(format.out.startsWith("mov,mp4")) << format.out.constData();

    // Frames before 1.0 s are left out; every later source time is there.
    const std::vector<double> times = probeFrameTimes(out);
    ASSERT_EQ(times.size(), 60u);
    EXPECT_NEAR(times.front(), 1.0, 1e-6);
    // Held frames repeat the redacted frame of their read. The encoder is
    // lossy, so the repeats match up to its noise, far below the change from
    // one frame of the moving source to the next.
    VideoFrameReader reader(out);
    std::vector<QImage> frames;
    while (reader.readNext())
        frames.push_back(reader.frameImage());
    ASSERT_EQ(frames.size(), 60u);
    for (std::size_t i = 1; i < 60; ++i) {
        const double change = meanDifference(frames[i], frames[i - 1]);
        if (i == 30)
            EXPECT_GT(change, 10) << "the second read";
        else
            EXPECT_LT(change, 1.5) << "frame " << i;
    }
    // The box is black.
    EXPECT_LT(brightestInside(frames.front(), marked), 24);
    EXPECT_LT(brightestInside(frames.back(), marked), 24);
}

TEST_F(RedactorClips, FirstAudioTrackOnlyWithItsPacketsUnchanged)
{
    const QString out = dir->filePath(QStringLiteral("audio.mov"));
    VideoRedactor::redact(source, out, std::vector<DetectedEntity> { markedBox() }, {}, RedactionStyle::solid);
    const ToolRun streams = runTool(QStringLiteral("ffprobe"),
        { "-v", "error", "-select_streams", "a", "-show_entries", "stream=index", "-of", "csv=p=0", out });
    EXPECT_EQ(streams.out.trimmed().split('\n').size(), 1);
    const QStringList in = frameHashes(source, { "-map", "0:a:0", "-c", "copy" });
    ASSERT_FALSE(in.isEmpty());
    EXPECT_EQ(frameHashes(out, { "-map", "0:a:0", "-c", "copy" }), in);
    // Every frame painted with the fixed regions.
    EXPECT_EQ(probeFrameTimes(out).size(), 90u);
}

TEST_F(RedactorClips, AudioTheMovieCannotHoldBecomesAac)
{
    const QString webm = dir->filePath(QStringLiteral("opus.webm"));
    ASSERT_TRUE(makeClip(webm,
        { "-f", "lavfi", "-i", "testsrc2=s=160x120:r=25", "-f", "lavfi", "-i", "sine=sample_rate=48000", "-t", "2",
            "-c:v", "libvpx", "-c:a", "libopus" }));
    const QString out = dir->filePath(QStringLiteral("from-opus.mov"));
    VideoRedactor::redact(webm, out, std::vector<DetectedEntity> {}, {}, RedactionStyle::solid);
    EXPECT_EQ(probeStream(out, QStringLiteral("a:0"), QStringLiteral("codec_name")), QStringLiteral("aac"));
    const QStringList packets = frameHashes(out, { "-map", "0:a:0", "-c", "copy" });
    EXPECT_GT(packets.size(), 80); // two seconds of 1024-sample frames at 48 kHz
}

TEST_F(RedactorClips, OddSizesArePaddedAndRotationIsKept)
{
    const QString odd = dir->filePath(QStringLiteral("odd.mov"));
    ASSERT_TRUE(makeClip(odd,
        { "-f", "lavfi", "-i", "testsrc2=s=322x242:r=30", "-vf", "format=yuv444p,crop=321:241:0:0", "-t", "0.5", "-c:v",
            "libx264", "-pix_fmt", "yuv444p" }));
    ASSERT_EQ(probeStream(odd, QStringLiteral("v:0"), QStringLiteral("width")), QStringLiteral("321"));
    const QString oddOut = dir->filePath(QStringLiteral("odd-out.mov"));
    VideoRedactor::redact(odd, oddOut, std::vector<DetectedEntity> { markedBox() }, {}, RedactionStyle::pixelate);
    EXPECT_EQ(probeStream(oddOut, QStringLiteral("v:0"), QStringLiteral("width")), QStringLiteral("322"));
    EXPECT_EQ(probeStream(oddOut, QStringLiteral("v:0"), QStringLiteral("height")), QStringLiteral("242"));

    const QString turned = dir->filePath(QStringLiteral("turned.mov"));
    ASSERT_TRUE(makeClip(turned, { "-i", source, "-map", "0:v", "-c", "copy", "-metadata:s:v:0", "rotate=90" }));
    const QString turnedOut = dir->filePath(QStringLiteral("turned-out.mov"));
    VideoRedactor::redact(turned, turnedOut, std::vector<DetectedEntity> { markedBox() }, {}, RedactionStyle::solid);
    const MediaInfo info = probeMedia(turnedOut);
    EXPECT_EQ(info.rotation, probeMedia(turned).rotation);
    EXPECT_EQ(info.rotation, 270);
    // Painted as stored: the box sits at its stored-frame place.
    VideoFrameReader reader(turnedOut);
    ASSERT_TRUE(reader.readNext());
    EXPECT_EQ(reader.frameImage().size(), QSize(320, 240));
    EXPECT_LT(brightestInside(reader.frameImage(), marked), 24);
}

TEST_F(RedactorClips, FailuresLeaveTheDestinationAsItWas)
{
    const QString out = dir->filePath(QStringLiteral("kept.mov"));
    QFile previous(out);
    ASSERT_TRUE(previous.open(QIODevice::WriteOnly));
    previous.write("an earlier export");
    previous.close();
    const QStringList before = folderEntries(dir->path());

    // Sample times that miss every frame by more than a fifth of a frame.
    const auto missing = VideoRegionTrack::verified({ Sample { 0.5 + 0.5 / 30, {}, {} } }, 1.0 / 30);
    expectRedactorError(
        [&] { VideoRedactor::redact(source, out, missing, {}, RedactionStyle::solid); }, Code::noFrameMatchedTrack);

    const QString audio = dir->filePath(QStringLiteral("tone.m4a"));
    ASSERT_TRUE(makeClip(audio, { "-f", "lavfi", "-i", "sine=duration=1", "-c:a", "aac" }));
    expectRedactorError(
        [&] { VideoRedactor::redact(audio, out, std::vector<DetectedEntity> {}, {}, RedactionStyle::solid); },
        Code::noVideoTrack);

    std::stop_source stop;
    EXPECT_THROW(VideoRedactor::redact(
                     source, out, std::vector<DetectedEntity> {}, {}, RedactionStyle::solid, std::nullopt,
                     [&](double f) {
                         if (f > 0.3)
                             stop.request_stop();
                     },
                     stop.get_token()),
        Cancelled);

    EXPECT_EQ(fileBytes(out), QByteArray("an earlier export"));
    QStringList after = folderEntries(dir->path());
    after.removeAll(QStringLiteral("tone.m4a"));
    EXPECT_EQ(after, before) << "no temporary file remains";
}
