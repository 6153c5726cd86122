/*
 * Calls VideoRedactor::redact on clips generated with ffmpeg, then decodes or probes the result to
 * see which frames were written, at what times, and whether the regions are covered. Regions are
 * passed either as a fixed list, painted on every frame, or as a track, where a verified track
 * shows only frames that were read and holds each until the next read. One folder and one source
 * clip serve the whole fixture, so outputs of earlier tests may still be there when a later one
 * runs. As the encoder is lossy, pictures are compared with brightness and difference limits
 * instead of exact values.
 */
#include "VeilbrookAppKit/VideoRedactor.h"

#include "VeilbrookKit/ImageRedactor.h"
#include "VeilbrookPlatform/VideoFrameReader.h"
#include "VeilbrookTestSupport/FileFixtureSupport.h"
#include "VeilbrookTestSupport/MediaFixtureSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace veilbrook;
using namespace veilbrook::test;
using Sample = VideoRegionTrack::Sample;
using Code = VideoRedactorError::Code;

namespace {

// Covers rows 40 to 99 of a frame, so the lower half of the 240-row source clip stays free for
// comparing pictures.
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
    // Starting from 0 means that a box four pixels or less on a side, which has nothing left after
    // the shrink, yields 0 and reads as black. The box must lie inside the frame, since each pixel
    // is read by its coordinates.
    int most = 0;
    // For the box at 40, 40 with 80 × 60 pixels this leaves columns 42 to 117 and rows 42 to 97.
    const QRect r = box.toRect().adjusted(2, 2, -2, -2);
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb p = frame.pixel(x, y);
            most = std::max({ most, qRed(p), qGreen(p), qBlue(p) });
        }
    return most;
}

// Average difference per colour channel, from 0 for equal pictures to 255. The loops follow the
// size of the first image, so the second must be at least as large and the first must not be
// empty.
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

// The same regions on every frame, as a track.
VideoRegionTrack everyFrame(std::vector<DetectedEntity> regions)
{
    return VideoRegionTrack({ Sample { 0, std::move(regions), {} } });
}

// Succeeds only for a VideoRedactorError with the given code. A normal return is recorded as a
// failure, and an exception of another type leaves the helper and fails the test.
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
    // The test pattern moves, so neighbouring frames differ visibly, and the tests depend on that
    // to tell a held frame from a new one. The two tones differ in pitch and sample rate, so the
    // audio tracks cannot be mistaken for each other.
    static void SetUpTestSuite()
    {
        dir = new QTemporaryDir;
        source = dir->filePath(QStringLiteral("source.mov"));
        ASSERT_TRUE(makeClip(source,
            { "-f", "lavfi", "-i", "testsrc2=s=320x240:r=30", "-f", "lavfi", "-i",
                "sine=frequency=440:sample_rate=48000", "-f", "lavfi", "-i", "sine=frequency=880:sample_rate=44100",
                "-map", "0:v", "-map", "1:a", "-map", "2:a", "-t", "3", "-c:v", "libx264", "-c:a", "aac" }));
        // Frame times are taken from the file and not computed, so samples built from them fall
        // exactly on frames.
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
    // Guards the indexes 30 and 60 used below.
    ASSERT_EQ(frameTimes.size(), 90u);
    const QString out = dir->filePath(QStringLiteral("verified.mov"));
    // The reads are at 1.0 s and 2.0 s. Frames 0 to 29 come before any read and are dropped; 30 to
    // 59 show the first read and 60 to 89 the second.
    const auto track = VideoRegionTrack::verified(
        { Sample { frameTimes[30], { markedBox() }, {} }, Sample { frameTimes[60], { markedBox() }, {} } }, 1.0 / 30);
    std::vector<double> progress;
    VideoRedactor::redact(
        source, out, track, {}, RedactionStyle::solid, std::nullopt, [&](double f) { progress.push_back(f); });
    // The last report must be exactly 1, not merely close to it.
    EXPECT_EQ(progress.back(), 1.0);

    EXPECT_EQ(probeStream(out, QStringLiteral("v:0"), QStringLiteral("codec_name")), QStringLiteral("h264"));
    EXPECT_EQ(probeStream(out, QStringLiteral("v:0"), QStringLiteral("width")), QStringLiteral("320"));
    EXPECT_EQ(probeStream(out, QStringLiteral("v:0"), QStringLiteral("height")), QStringLiteral("240"));
    const ToolRun format = runTool(QStringLiteral("ffprobe"),
        { "-v", "error", "-show_entries", "format=format_name", "-of", "default=nw=1:nk=1", out });
    EXPECT_TRUE(format.out.startsWith("mov,mp4")) << format.out.constData();

    // Frames before 1.0 s are left out; every later source time is there.
    const std::vector<double> times = probeFrameTimes(out);
    // The 90 source frames less the 30 before the first read. Without a kept range the times are
    // not shifted, so the output begins at 1.0 s and not at 0.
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
    // Output frame i is source frame i + 30, so the one visible change falls at i = 30, where
    // source frame 60 was read.
    for (std::size_t i = 1; i < 60; ++i) {
        const double change = meanDifference(frames[i], frames[i - 1]);
        if (i == 30)
            EXPECT_GT(change, 10) << "the second read";
        else
            EXPECT_LT(change, 1.5) << "frame " << i;
    }
    // The box is black.
    EXPECT_LT(brightestInside(frames.front(), marked), 24);
    // The last frame is a held one, 29 frames after its read, and must be covered just the same.
    EXPECT_LT(brightestInside(frames.back(), marked), 24);
}

TEST_F(RedactorClips, FirstAudioTrackOnlyWithItsPacketsUnchanged)
{
    const QString out = dir->filePath(QStringLiteral("audio.mov"));
    // This overload takes a plain list of regions instead of a track, so no frame is dropped for
    // want of a read.
    VideoRedactor::redact(source, out, std::vector<DetectedEntity> { markedBox() }, {}, RedactionStyle::solid);
    const ToolRun streams = runTool(QStringLiteral("ffprobe"),
        { "-v", "error", "-select_streams", "a", "-show_entries", "stream=index", "-of", "csv=p=0", out });
    // Only the number of audio streams is checked here; that the one left is the first, the 440 Hz
    // tone, follows from the packet comparison.
    EXPECT_EQ(streams.out.trimmed().split('\n').size(), 1);
    // With "-c copy" the hashes are taken over the stored packets without decoding, so equal lists
    // mean the audio was carried over and not encoded again.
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
    // An empty list of regions is accepted: the clip is written again with nothing covered.
    VideoRedactor::redact(webm, out, std::vector<DetectedEntity> {}, {}, RedactionStyle::solid);
    EXPECT_EQ(probeStream(out, QStringLiteral("a:0"), QStringLiteral("codec_name")), QStringLiteral("aac"));
    // Two seconds hold 96000 samples, or about 94 packets of 1024; the limit of 80 leaves room at
    // both ends.
    const QStringList packets = frameHashes(out, { "-map", "0:a:0", "-c", "copy" });
    EXPECT_GT(packets.size(), 80); // two seconds of 1024-sample frames at 48 kHz
}

// A clip with an odd side is written at its own size (full chroma, which can
// hold an odd side), whatever chroma it came in; an even clip stays 4:2:0.
// Every written frame decodes, and the box is covered on it.
TEST_F(RedactorClips, OddSizesAreKeptAndEvenClipsStayAsTheyWere)
{
    struct Case {
        const char* name;
        QStringList make;
        QSize size;
        // The pixel format expected in the output, which can differ from the input: the VP9 clip
        // comes in as yuv420p and leaves as yuv444p because its sides are odd.
        const char* writtenChroma;
    };
    const std::vector<Case> cases {
        { "odd.mov",
            { "-f", "lavfi", "-i", "testsrc2=s=322x242:r=30", "-vf", "format=yuv444p,crop=321:241:0:0", "-t", "0.5",
                "-c:v", "libx264", "-pix_fmt", "yuv444p" },
            QSize(321, 241), "yuv444p" },
        // 4:2:0 with odd sides, as a VP9 clip holds it.
        { "odd.webm",
            { "-f", "lavfi", "-i", "testsrc2=s=322x242:r=30", "-vf", "format=yuv444p,crop=321:241:0:0", "-t", "0.5",
                "-c:v", "libvpx-vp9", "-deadline", "realtime", "-pix_fmt", "yuv420p" },
            QSize(321, 241), "yuv444p" },
        { "odd-height.mov",
            { "-f", "lavfi", "-i", "testsrc2=s=320x242:r=30", "-vf", "format=yuv444p,crop=320:241:0:0", "-t", "0.5",
                "-c:v", "libx264", "-pix_fmt", "yuv444p" },
            QSize(320, 241), "yuv444p" },
        { "even.mov",
            { "-f", "lavfi", "-i", "testsrc2=s=320x240:r=30", "-t", "0.5", "-c:v", "libx264", "-pix_fmt", "yuv420p" },
            QSize(320, 240), "yuv420p" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString clip = dir->filePath(QString::fromLatin1(c.name));
        ASSERT_TRUE(makeClip(clip, c.make));
        // Makes sure that the generated clip really has the intended width, as a rounded crop
        // would turn the case into an even one.
        ASSERT_EQ(probeStream(clip, QStringLiteral("v:0"), QStringLiteral("width")), QString::number(c.size.width()));
        // Both styles write to the same path, so the second run also replaces an existing file.
        for (RedactionStyle style : { RedactionStyle::pixelate, RedactionStyle::solid }) {
            const QString out
                = dir->filePath(QStringLiteral("out-") + QString::fromLatin1(c.name) + QStringLiteral(".mov"));
            VideoRedactor::redact(clip, out, std::vector<DetectedEntity> { markedBox() }, {}, style);
            EXPECT_EQ(
                probeStream(out, QStringLiteral("v:0"), QStringLiteral("width")), QString::number(c.size.width()));
            EXPECT_EQ(
                probeStream(out, QStringLiteral("v:0"), QStringLiteral("height")), QString::number(c.size.height()));
            EXPECT_EQ(probeStream(out, QStringLiteral("v:0"), QStringLiteral("pix_fmt")),
                QString::fromLatin1(c.writtenChroma));
            VideoFrameReader reader(out);
            int frames = 0;
            while (reader.readNext()) {
                ++frames;
                EXPECT_EQ(reader.frameImage().size(), c.size);
                // Pixelated blocks keep the colours of the picture and may be bright, so only the
                // solid style can be judged by darkness.
                if (style == RedactionStyle::solid) {
                    EXPECT_LT(brightestInside(reader.frameImage(), marked), 24) << "frame " << frames;
                }
            }
            // Half a second at 30 frames a second. The count also makes sure that the checks
            // inside the loop ran on every frame.
            EXPECT_EQ(frames, 15);
        }
    }
}

TEST_F(RedactorClips, SidewaysClipIsWrittenUprightWithItsBoxesWhereTheViewerSawThem)
{
    const QString turned = dir->filePath(QStringLiteral("turned.mov"));
    // The stream is copied, so the stored pixels stay 320 × 240 and only the metadata says that
    // the clip is to be shown turned.
    ASSERT_TRUE(makeClip(turned, { "-i", source, "-map", "0:v", "-c", "copy", "-metadata:s:v:0", "rotate=90" }));
    // The tag of 90 comes back as 270 because the two count the turn in opposite directions. The
    // check stops the test if the tag was not written.
    ASSERT_EQ(probeMedia(turned).rotation, 270);
    // The box is placed on the frame as displayed (240 × 320), as the scan
    // and the preview see it.
    const QRectF shownBox(100, 200, 90, 60);
    // The box spans rows 200 to 259. A stored frame has only 240 rows, so a box applied before the
    // turn would be cut off and land in the wrong place.
    const auto box = DetectedEntity::make(
        EntityType::Kind::name, QStringLiteral("x"), 0.9, DetectionSource::vision, Locus::region(shownBox));
    for (RedactionStyle style : { RedactionStyle::solid, RedactionStyle::pixelate }) {
        const QString out = dir->filePath(QStringLiteral("turned-out.mov"));
        VideoRedactor::redact(turned, out, std::vector<DetectedEntity> { box }, {}, style);
        const MediaInfo info = probeMedia(out);
        // The pixels themselves must now be upright. Had the old rotation been kept as well, a
        // player would turn the picture a second time.
        EXPECT_EQ(info.rotation, 0);
        EXPECT_TRUE(info.displayTransform.isIdentity());
        EXPECT_EQ(QSize(info.width, info.height), QSize(240, 320));

        VideoFrameReader written(out);
        VideoFrameReader shown(turned);
        ASSERT_TRUE(written.readNext());
        ASSERT_TRUE(shown.readNext());
        const QImage frame = written.frameImage();
        const QImage original = shown.frameImage();
        // The reader returns the turned source as displayed, so both pictures share one
        // orientation and can be compared pixel by pixel.
        ASSERT_EQ(frame.size(), original.size());
        // Outside the box the picture is the source as shown, up to the
        // encoder's noise; inside, the source's pattern is gone.
        const QRect above(0, 0, 240, 180);
        // The compared area ends 20 rows above the box, clear of its margin and of blur at its
        // edge.
        EXPECT_LT(meanDifference(frame.copy(above), original.copy(above)), 3.0);
        // Black can be checked directly. Pixelated blocks cannot, so for them the box must merely
        // differ clearly from the source.
        if (style == RedactionStyle::solid)
            EXPECT_LT(brightestInside(frame, shownBox), 24);
        else
            EXPECT_GT(meanDifference(frame.copy(shownBox.toRect()), original.copy(shownBox.toRect())), 10.0);
    }
}

TEST_F(RedactorClips, KeptRangeHoldsExactlyItsFramesFromTimeZero)
{
    ASSERT_EQ(frameTimes.size(), 90u);
    // From frame 32 (1.0667 s) to before frame 75 (2.5 s), starting between frames.
    const KeptRange range { 1.05, 2.5 };
    const QString out = dir->filePath(QStringLiteral("kept.mov"));
    std::vector<double> progress;
    // The start moves up to the next frame and the end is left out: 1.05 s is 31.5 frames, so
    // frame 32 comes first, and 2.5 s is frame 75, so 74 comes last. That makes 75 − 32 = 43
    // frames.
    VideoRedactor::redact(
        source, out, everyFrame({ markedBox() }), {}, RedactionStyle::solid, std::nullopt,
        [&](double f) { progress.push_back(f); }, {}, range);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));

    // The frames as stored, edit lists ignored: 43 frames from 0 s, one frame apart.
    const ToolRun stored = runTool(QStringLiteral("ffprobe"),
        { "-v", "error", "-ignore_editlist", "1", "-select_streams", "v", "-show_entries", "frame=pts_time", "-of",
            "csv=p=0", out });
    QList<QByteArray> lines = stored.out.split('\n');
    // The tool's output ends with a line break, which would otherwise count as one more frame.
    lines.removeIf([](const QByteArray& line) { return line.trimmed().isEmpty(); });
    ASSERT_EQ(lines.size(), 43) << stored.out.constData();
    for (int i = 0; i < lines.size(); ++i)
        EXPECT_NEAR(lines[i].trimmed().split(',').front().toDouble(), i / 30.0, 1e-4) << "frame " << i;
    // Searches the raw bytes for the name of the edit list box. An edit list only hides frames
    // from players that honour it, while frames outside the range must not be in the file at all.
    EXPECT_EQ(fileBytes(out).indexOf("elst"), -1) << "no edit list";
    // Copied into MP4 (the export's next step) it still holds those frames only.
    const QString mp4 = dir->filePath(QStringLiteral("kept.mp4"));
    remuxMovie(out, mp4, MovieContainer::mpeg4);
    const ToolRun copied = runTool(QStringLiteral("ffprobe"),
        { "-v", "error", "-ignore_editlist", "1", "-count_frames", "-select_streams", "v", "-show_entries",
            "stream=nb_read_frames", "-of", "csv=p=0", mp4 });
    // The frames are decoded and counted here instead of taking the number the file states.
    EXPECT_EQ(copied.out.trimmed(), QByteArray("43"));

    // Each written frame is its source frame: compared with frames 31–33 and
    // 73–75, the first and last match only 32 and 74.
    VideoFrameReader reader(source);
    // All source frames are kept in memory, so an index in this list is the frame number.
    std::vector<QImage> sourceFrames;
    while (reader.readNext())
        sourceFrames.push_back(reader.frameImage());
    VideoFrameReader written(out);
    std::vector<QImage> frames;
    while (written.readNext())
        frames.push_back(written.frameImage());
    ASSERT_EQ(frames.size(), 43u);
    const QRect clear(0, 120, 320, 120); // below the box
    // Returns which of three neighbouring source frames, starting at from, looks most like the
    // given one; on a tie the earliest wins. The caller must leave two more frames after from.
    auto nearest = [&](const QImage& frame, std::size_t from) {
        std::size_t best = from;
        for (std::size_t k = from; k < from + 3; ++k)
            if (meanDifference(frame.copy(clear), sourceFrames[k].copy(clear))
                < meanDifference(frame.copy(clear), sourceFrames[best].copy(clear)))
                best = k;
        return best;
    };
    // The expected frame is the middle of its three candidates, so a range that starts one frame
    // early or late is noticed.
    EXPECT_EQ(nearest(frames.front(), 31), 32u);
    EXPECT_EQ(nearest(frames.back(), 73), 74u);
    EXPECT_LT(brightestInside(frames.front(), marked), 24);

    // The audio starts with the first frame and ends with the last.
    const ToolRun audio = runTool(QStringLiteral("ffprobe"),
        { "-v", "error", "-ignore_editlist", "1", "-select_streams", "a:0", "-show_entries",
            "packet=pts_time,duration_time", "-of", "csv=p=0", out });
    QList<QByteArray> packets = audio.out.split('\n');
    packets.removeIf([](const QByteArray& line) { return line.trimmed().isEmpty(); });
    // The kept 1.43 s at 48 kHz make about 67 packets of 1024 samples, so 50 is a lower bound that
    // a missing or badly shortened track would not reach.
    ASSERT_GT(packets.size(), 50);
    // A packet with a negative time would carry sound from before the range.
    EXPECT_GE(packets.front().split(',').front().toDouble(), -1e-6);
    const QList<QByteArray> last = packets.back().split(',');
    // The limit is 43/30 = 1.433 s of picture plus the 0.033 s between frame 74 and the end of the
    // range, so sound may run to 2.5 s of the source but no further, with 1 ms for rounding.
    EXPECT_LE(last[0].toDouble() + last[1].toDouble(), 43 / 30.0 + (2.5 - 74 / 30.0) + 1e-3);
}

TEST_F(RedactorClips, KeptRangeOfAScannedClipStartsAtItsFirstReadFrame)
{
    // Reads at frames 15, 45 and 75; the range starts at frame 30, so the
    // frame read before it is not shown, and ends before the last read.
    const auto track = VideoRegionTrack::verified(
        { Sample { frameTimes[15], { markedBox() }, {} }, Sample { frameTimes[45], { markedBox() }, {} },
            Sample { frameTimes[75], { markedBox() }, {} } },
        1.0 / 30);
    const QString out = dir->filePath(QStringLiteral("kept-scanned.mov"));
    // The range covers frames 30 to 59. Frames 30 to 44 could only repeat the read at frame 15,
    // which lies outside it, so they are left out.
    VideoRedactor::redact(
        source, out, track, {}, RedactionStyle::solid, std::nullopt, {}, {}, KeptRange { frameTimes[30], 2.0 });
    const std::vector<double> times = probeFrameTimes(out);
    ASSERT_EQ(times.size(), 15u); // frames 45 to 59
    // The first frame written is at 1.5 s in the source; with a kept range the times are shifted
    // to begin at 0.
    EXPECT_NEAR(times.front(), 0.0, 1e-6);

    // From 0.6 to 1.4 s there are frames, but the reads at 0.5 and 1.5 s both fall outside, so
    // nothing may be shown.
    expectRedactorError(
        [&] {
            VideoRedactor::redact(
                source, out, track, {}, RedactionStyle::solid, std::nullopt, {}, {}, KeptRange { 0.6, 1.4 });
        },
        Code::noFrameMatchedTrack);
    // A range that ends where it starts holds no frame, even with a track that applies to the
    // whole clip, and gives the same error.
    expectRedactorError(
        [&] {
            VideoRedactor::redact(
                source, out, everyFrame({}), {}, RedactionStyle::solid, std::nullopt, {}, {}, KeptRange { 2.0, 2.0 });
        },
        Code::noFrameMatchedTrack);
}

TEST_F(RedactorClips, BoxesPaintedOnDecodedFramesCoverWhatTheImageRedactorCovers)
{
    // Boxes at fractional places, at the frame's edges and beyond them.
    const std::vector<QRectF> places { QRectF(10.3, 20.7, 33.4, 9.9), QRectF(-5, -5, 30, 30),
        QRectF(300.5, 220.5, 40, 40), QRectF(150, 100, 0.4, 0.4) };
    // On this 320 × 240 frame the third box would reach 340.5 × 260.5, and the last is smaller
    // than a pixel, so clipping and rounding are both put to the test.
    std::vector<DetectedEntity> boxes;
    for (const QRectF& r : places)
        boxes.push_back(DetectedEntity::make(
            EntityType::Kind::name, QStringLiteral("x"), 0.9, DetectionSource::vision, Locus::region(r)));
    DetectedEntity off = DetectedEntity::make(EntityType::Kind::name, QStringLiteral("y"), 0.9, DetectionSource::vision,
        Locus::region(QRectF(200, 30, 60, 40)));
    // A region that is switched off must be skipped, although it is in the same list as the
    // others.
    off.isEnabled = false;
    boxes.push_back(off);

    const QString out = dir->filePath(QStringLiteral("direct.mov"));
    VideoRedactor::redact(source, out, boxes, {}, RedactionStyle::solid);
    VideoFrameReader reader(out);
    ASSERT_TRUE(reader.readNext());
    const QImage frame = reader.frameImage();
    VideoFrameReader original(source);
    ASSERT_TRUE(original.readNext());
    // The still-image redactor supplies the reference: it works on the undamaged source frame, so
    // what it covers is exactly black. Both pictures are frame 0, as a fixed list drops no frames.
    const std::optional<QImage> still = ImageRedactor().flattened(original.frameImage(), boxes, RedactionStyle::solid);
    ASSERT_TRUE(still);
    // Every pixel the still-image redactor blacks out is black here too.
    int covered = 0;
    for (int y = 0; y < still->height(); ++y)
        for (int x = 0; x < still->width(); ++x)
            if (still->pixel(x, y) == qRgb(0, 0, 0)) {
                ++covered;
                const QRgb p = frame.pixel(x, y);
                // ASSERT instead of EXPECT ends the test at the first bad pixel, which would
                // otherwise be followed by a message for each of the others.
                ASSERT_LT(std::max({ qRed(p), qGreen(p), qBlue(p) }), 40) << x << "," << y;
            }
    // Without this count the loop would also pass if the reference had no black pixel at all.
    EXPECT_GT(covered, 1500);
    // The box switched off stays as it was.
    EXPECT_GT(brightestInside(frame, QRectF(200, 30, 60, 40)), 100);
}

TEST_F(RedactorClips, OfFramesSharingATimeOnlyTheOneReadIsShownAfresh)
{
    const QString plain = dir->filePath(QStringLiteral("plain.mkv"));
    const QString shared = dir->filePath(QStringLiteral("shared.mkv"));
    ASSERT_TRUE(makeClip(plain, { "-f", "lavfi", "-i", "testsrc2=s=160x120:r=30", "-t", "1", "-c:v", "mjpeg" }));
    // Frames 0 and 1, 3 and 4, … share one time.
    ASSERT_TRUE(makeClip(shared, { "-i", plain, "-c", "copy", "-bsf:v", "setts=ts=trunc(N*2/3)*50" }));
    // Frames 0 to 5 get the times 0, 0, 50, 100, 100 and 150 ms: in each group of three, two share
    // a time and one stands alone.
    const std::vector<double> times = probeFrameTimes(shared);
    ASSERT_EQ(times.size(), 30u);
    // The scan read every time once: the first frame of each pair.
    std::vector<Sample> samples;
    // Times never go backwards here, so comparing with the previous one finds the first of each
    // group; the test for i = 0 comes first because it has no predecessor.
    for (std::size_t i = 0; i < times.size(); ++i)
        if (i == 0 || times[i] != times[i - 1])
            samples.push_back(Sample { times[i], {}, {} });
    // Ten groups of three frames with two different times each.
    ASSERT_EQ(samples.size(), 20u);
    const QString out = dir->filePath(QStringLiteral("shared-out.mov"));
    VideoRedactor::redact(shared, out, VideoRegionTrack::verified(samples, 0.05), {}, RedactionStyle::solid);

    VideoFrameReader reader(out);
    std::vector<QImage> frames;
    while (reader.readNext())
        frames.push_back(reader.frameImage());
    // No frame is dropped: the second of a pair is still written, but with the picture of the one
    // that was read, since its own content was never looked at.
    ASSERT_EQ(frames.size(), 30u);
    for (std::size_t i = 1; i < 30; ++i) {
        const double change = meanDifference(frames[i], frames[i - 1]);
        if (times[i] == times[i - 1])
            EXPECT_LT(change, 1.5) << "frame " << i << " repeats the frame read";
        else
            EXPECT_GT(change, 1.5) << "frame " << i << " is read afresh";
    }
}

TEST_F(RedactorClips, FailuresLeaveTheDestinationAsItWas)
{
    const QString out = dir->filePath(QStringLiteral("kept.mov"));
    QFile previous(out);
    // Opening for writing empties the file first, so it does not matter whether another test left
    // a movie under this name.
    ASSERT_TRUE(previous.open(QIODevice::WriteOnly));
    previous.write("an earlier export");
    previous.close();
    // Taken after the old export was written. The folder is shared by the fixture, so it is
    // compared with this list and not expected to be empty.
    const QStringList before = folderEntries(dir->path());

    // Sample times that miss every frame by more than a fifth of a frame.
    const auto missing = VideoRegionTrack::verified({ Sample { 0.5 + 0.5 / 30, {}, {} } }, 1.0 / 30);
    // The sample lies at 0.5167 s, midway between frame 15 at 0.5 s and frame 16 at 0.5333 s. It
    // is half a frame from either, beyond the fifth of a frame that still counts as a match.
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
                         // The stop is requested once part of the clip has been encoded, when
                         // there is unfinished output to clear away.
                         if (f > 0.3)
                             stop.request_stop();
                     },
                     stop.get_token()),
        Cancelled);

    // One check is enough for the three failures above, because nothing in between puts the old
    // text back.
    EXPECT_EQ(fileBytes(out), QByteArray("an earlier export"));
    QStringList after = folderEntries(dir->path());
    // The test made this clip itself after the first listing, so it is not a leftover of the
    // redactor.
    after.removeAll(QStringLiteral("tone.m4a"));
    EXPECT_EQ(after, before) << "no temporary file remains";
}
