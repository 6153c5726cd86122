// Playing a loaded clip, its paused review of exact frames, the boxes covered
// at each time and the kept range, on the workspace model with real clips.
#include "Support/WorkspaceTestSupport.h"
#include "VeilbrookPlatform/VideoFrameReader.h"
#include "VeilbrookPlatform/VideoPlayer.h"
#include "VeilbrookTestSupport/MediaFixtureSupport.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QSignalSpy>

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

DetectedEntity regionAt(const QRectF& rect, DetectionSource source = DetectionSource::vision, bool enabled = true)
{
    DetectedEntity entity = DetectedEntity::make(EntityType::other(QStringLiteral("REGION")), QStringLiteral("box"), 1,
        source, Locus::region(rect), Disposition::redact);
    entity.isEnabled = enabled;
    return entity;
}

VideoRegionTrack::Sample sampleAt(double time, std::vector<DetectedEntity> regions)
{
    VideoRegionTrack::Sample sample;
    sample.time = time;
    sample.regions = std::move(regions);
    return sample;
}

class WorkspaceVideoPlaybackTest : public WorkspaceTest {
protected:
    // A 2 s clip at 29.97 fps with B-frames, whose frame times fall off every
    // round grid.
    static void SetUpTestSuite()
    {
        clips = new QTemporaryDir;
        clip = clips->filePath(QStringLiteral("ntsc.mp4"));
        ASSERT_TRUE(makeClip(clip,
            { "-f", "lavfi", "-i", "testsrc2=s=160x120:r=30000/1001", "-t", "2", "-c:v", "libx264", "-pix_fmt",
                "yuv420p", "-bf", "2", "-g", "15" }));
        times = frameTimes(clip);
    }
    static void TearDownTestSuite() { delete clips; }

    std::unique_ptr<WorkspaceModel> loadedModel(double duration = 2.0)
    {
        auto model = makeModel();
        WorkspaceModelTestAccess::playClip(*model, clip, duration);
        return model;
    }

    // A finished scan read from the clip's frames, one sample at each of the given frames.
    static ClipSession::VideoScanState verifiedScan(const std::vector<std::size_t>& frames)
    {
        std::vector<VideoRegionTrack::Sample> samples;
        for (std::size_t index : frames)
            samples.push_back(sampleAt(times.at(index), { regionAt(QRectF(double(index), 5, 20, 10)) }));
        return ClipSession::VideoScanState::done(VideoRegionTrack::verified(std::move(samples), 1001.0 / 30000));
    }

    static QByteArray frameMd5At(std::size_t index)
    {
        VideoFrameReader reader(clip, 1);
        const auto frame = reader.frameAt(times.at(index));
        return frame ? pixelsMd5(*frame) : QByteArray();
    }

    static inline QTemporaryDir* clips = nullptr;
    static inline QString clip;
    static inline std::vector<double> times;
};

} // namespace

TEST_F(WorkspaceVideoPlaybackTest, TheKeptRangeCountsAsTrimmedOnlyBeyondTheThreshold)
{
    auto model = makeModel();
    struct Case {
        double duration, start, end;
        bool trimmed;
    };
    const Case cases[] = {
        { 10, 0.04, 9.96, false }, { 10, 0.06, 10, true }, { 10, 0, 9.94, true }, { 10, 0.05, 9.95, false },
        { 0, 3, 1, false }, // no known length: never trimmed
    };
    for (const Case& c : cases) {
        WorkspaceModelTestAccess::playClip(*model, clip, c.duration);
        model->clip().setTrimStart(c.start);
        model->clip().setTrimEnd(c.end);
        EXPECT_EQ(model->clip().isTrimmed(), c.trimmed) << c.duration << " " << c.start << " " << c.end;
    }
}

// Hand-drawn boxes come first, at their tracked place for the time of the
// frame shown; every scan region follows, switched on or not.
TEST_F(WorkspaceVideoPlaybackTest, CoversFollowTheShownSampleAndTheTrackedBoxes)
{
    auto model = makeModel();
    WorkspaceModelTestAccess::showImage(*model, QImage(160, 120, QImage::Format_RGBA8888_Premultiplied),
        QImage(160, 120, QImage::Format_RGBA8888_Premultiplied));
    const DetectedEntity drawn = regionAt(QRectF(10, 10, 30, 20), DetectionSource::manual);
    const DetectedEntity drawnOff = regionAt(QRectF(60, 60, 5, 5), DetectionSource::manual, false);
    const DetectedEntity foundOnFirstFrame = regionAt(QRectF(90, 90, 8, 8), DetectionSource::vision);
    WorkspaceModelTestAccess::setRegions(*model, { drawn, drawnOff, foundOnFirstFrame });
    WorkspaceModelTestAccess::playClip(*model, clip, 2);
    WorkspaceModelTestAccess::setDrawnBoxPaths(*model, { { drawn.id, { { 0.25, QRectF(12, 11, 30, 20) } } } });

    // No finished scan: only the drawn box, where it was drawn.
    EXPECT_EQ(model->clip().videoCoverRegionRects(0.3), (std::vector<QRectF> { QRectF(10, 10, 30, 20) }));

    const DetectedEntity scanOff = regionAt(QRectF(1, 2, 3, 4), DetectionSource::vision, false);
    auto samples = std::vector { sampleAt(0.25, { scanOff }), sampleAt(0.5, { regionAt(QRectF(7, 7, 7, 7)) }) };
    WorkspaceModelTestAccess::setVideoScan(
        *model, ClipSession::VideoScanState::done(VideoRegionTrack::verified(samples, 0.1)));
    // Before the first sample: the first sample's regions, the box where drawn.
    EXPECT_EQ(model->clip().videoCoverRegionRects(0.1), (std::vector { QRectF(10, 10, 30, 20), QRectF(1, 2, 3, 4) }));
    // At 0.3 s the sample of 0.25 s is shown: the box on its path there.
    EXPECT_EQ(model->clip().videoCoverRegionRects(0.3), (std::vector { QRectF(12, 11, 30, 20), QRectF(1, 2, 3, 4) }));
    EXPECT_EQ(model->clip().videoCoverRegionRects(0.7), (std::vector { QRectF(10, 10, 30, 20), QRectF(7, 7, 7, 7) }));

    // A track not read from frames gives its regions at the time itself.
    WorkspaceModelTestAccess::setVideoScan(*model, ClipSession::VideoScanState::done(VideoRegionTrack(samples)));
    EXPECT_EQ(model->clip().videoCoverRegionRects(0.6), (std::vector { QRectF(10, 10, 30, 20), QRectF(7, 7, 7, 7) }));

    // An already redacted clip covers nothing.
    WorkspaceModelTestAccess::setRedactedClip(*model, true);
    EXPECT_TRUE(model->clip().videoCoverRegionRects(0.6).empty());
}

TEST_F(WorkspaceVideoPlaybackTest, SeeksClampToTheClipAndPauseIntoTheReview)
{
    auto model = loadedModel();
    ASSERT_TRUE(model->clip().videoPlayer());
    EXPECT_EQ(model->clip().playhead(), 0);
    EXPECT_FALSE(model->clip().isPreviewingFrame());

    model->clip().seekPreview(-5);
    EXPECT_EQ(model->clip().playhead(), 0);
    EXPECT_TRUE(model->clip().isPreviewingFrame());
    EXPECT_FALSE(model->clip().isVideoPlaying());
    model->clip().seekPreview(99);
    EXPECT_EQ(model->clip().playhead(), 2.0);
    model->clip().seekPreview(std::nan(""));
    EXPECT_EQ(model->clip().playhead(), 0);
    model->clip().seekPreview(1.25);
    EXPECT_EQ(model->clip().playhead(), 1.25);
    // The observer leaves a paused playhead where the seek put it.
    ASSERT_TRUE(waitFor([&] { return model->clip().videoPlayer()->currentFrameTime() <= 1.25; }));
    QElapsedTimer wait;
    wait.start();
    ASSERT_TRUE(waitFor([&] { return wait.elapsed() > 100; }));
    EXPECT_EQ(model->clip().playhead(), 1.25);

    // Without a finished scan, letting go of a scrub goes back to the first frame.
    model->clip().pauseForScrub();
    model->clip().settleFramePreview();
    EXPECT_FALSE(model->clip().isPreviewingFrame());
    EXPECT_EQ(model->clip().playhead(), 0);
}

// Play starts from the start of the kept range when at its end or before it,
// and resumes from inside it; playback stops at its end with the playhead
// exactly there.
TEST_F(WorkspaceVideoPlaybackTest, PlaybackRunsInsideTheKeptRange)
{
    auto model = loadedModel();
    WorkspaceModelTestAccess::setVideoScan(*model, verifiedScan({ 0, 15, 30, 45 }));
    model->clip().setTrimStart(0.5);
    model->clip().setTrimEnd(0.9);

    model->clip().seekPreview(0.88); // within 0.05 s of the end
    model->clip().togglePlay();
    EXPECT_TRUE(model->clip().isVideoPlaying());
    EXPECT_EQ(model->clip().playhead(), 0.5);
    ASSERT_TRUE(waitFor([&] { return !model->clip().isVideoPlaying(); }, 3000));
    EXPECT_EQ(model->clip().playhead(), 0.9);
    // A verified scan keeps the review up at the end.
    EXPECT_TRUE(model->clip().isPreviewingFrame());

    model->clip().seekPreview(0.2); // before the kept range
    model->clip().togglePlay();
    EXPECT_EQ(model->clip().playhead(), 0.5);
    model->clip().togglePlay();
    EXPECT_FALSE(model->clip().isVideoPlaying());
    const double paused = model->clip().playhead();
    EXPECT_GE(paused, 0.5);
    EXPECT_LT(paused, 0.9);
    EXPECT_TRUE(model->clip().isPreviewingFrame());

    model->clip().togglePlay(); // inside the range: resumes where it is
    EXPECT_EQ(model->clip().playhead(), paused);
    model->clip().togglePlay();
}

TEST_F(WorkspaceVideoPlaybackTest, PausingWithoutAFinishedScanReturnsToTheFirstFrame)
{
    auto model = loadedModel();
    model->clip().setTrimEnd(0.6);
    model->clip().togglePlay();
    ASSERT_TRUE(waitFor([&] { return model->clip().playhead() > 0.1; }));
    model->clip().togglePlay();
    EXPECT_FALSE(model->clip().isVideoPlaying());
    EXPECT_FALSE(model->clip().isPreviewingFrame());
    EXPECT_EQ(model->clip().playhead(), 0);

    // Reaching the end does the same.
    model->clip().togglePlay();
    ASSERT_TRUE(waitFor([&] { return !model->clip().isVideoPlaying(); }, 3000));
    EXPECT_EQ(model->clip().playhead(), 0);
    EXPECT_FALSE(model->clip().isPreviewingFrame());
}

// The review shows the very frame the scan read, at 29.97 fps where a
// rounded time would give its neighbour; before the first sample, the first.
TEST_F(WorkspaceVideoPlaybackTest, ThePreviewIsTheExactSampledFrame)
{
    ASSERT_GE(times.size(), 40u);
    auto model = loadedModel();
    WorkspaceModelTestAccess::setVideoScan(*model, verifiedScan({ 8, 16, 31 }));
    model->clip().seekPreview(times[16] + 0.01);
    ASSERT_TRUE(
        waitFor([&] { return model->clip().shownPreview() && model->clip().shownPreview()->second == times[16]; }));
    EXPECT_EQ(pixelsMd5(model->clip().shownPreview()->first), frameMd5At(16));
    EXPECT_EQ(pixelsMd5(model->clip().shownPreview()->first), QByteArray(frameMd5(clip, 16)));
    EXPECT_NE(pixelsMd5(model->clip().shownPreview()->first), frameMd5At(15));

    model->clip().seekPreview(0.1);
    ASSERT_TRUE(
        waitFor([&] { return model->clip().shownPreview() && model->clip().shownPreview()->second == times[8]; }));
    EXPECT_EQ(pixelsMd5(model->clip().shownPreview()->first), frameMd5At(8));

    // A scan that is no longer a verified one takes the preview away.
    WorkspaceModelTestAccess::setVideoScan(*model, ClipSession::VideoScanState::scanning());
    EXPECT_FALSE(model->clip().shownPreview());
}

// Of two reads asked in a row, only the later one is ever shown; a read for a
// clip that was dropped meanwhile shows nothing.
TEST_F(WorkspaceVideoPlaybackTest, OnlyTheLatestPreviewReadIsShown)
{
    auto model = loadedModel();
    WorkspaceModelTestAccess::setVideoScan(*model, verifiedScan({ 5, 45 }));
    std::vector<double> shown;
    QObject::connect(&model->clip(), &ClipSession::shownPreviewChanged, [&] {
        if (model->clip().shownPreview())
            shown.push_back(model->clip().shownPreview()->second);
    });
    model->clip().seekPreview(times[5]);
    model->clip().seekPreview(times[45]);
    ASSERT_TRUE(waitFor([&] { return !shown.empty(); }));
    QElapsedTimer settle;
    settle.start();
    ASSERT_TRUE(waitFor([&] { return settle.elapsed() > 300; }));
    EXPECT_EQ(shown, std::vector { times[45] });

    shown.clear();
    model->clip().seekPreview(times[5]);
    WorkspaceModelTestAccess::teardownPlayer(*model);
    settle.restart();
    ASSERT_TRUE(waitFor([&] { return settle.elapsed() > 300; }));
    EXPECT_TRUE(shown.empty());
    EXPECT_FALSE(model->clip().shownPreview());
    EXPECT_FALSE(model->clip().videoPlayer());
    EXPECT_EQ(model->clip().videoScan().phase, ClipSession::VideoScanState::Phase::idle);
}

TEST_F(WorkspaceVideoPlaybackTest, GoingBackToTheFirstFrameLeavesTheReviewAtZero)
{
    auto model = loadedModel();
    WorkspaceModelTestAccess::setVideoScan(*model, verifiedScan({ 0, 30 }));
    model->clip().seekPreview(1.5);
    EXPECT_TRUE(model->clip().isPreviewingFrame());
    model->clip().returnToDrawingSurface();
    EXPECT_FALSE(model->clip().isPreviewingFrame());
    EXPECT_FALSE(model->clip().isVideoPlaying());
    EXPECT_EQ(model->clip().playhead(), 0);
    ASSERT_TRUE(waitFor([&] { return model->clip().videoPlayer()->currentFrameTime() == times[0]; }));
}

// Without a player nothing plays, but the flags still follow.
TEST_F(WorkspaceVideoPlaybackTest, WithoutAPlayerPlayDoesNothing)
{
    auto model = makeModel();
    model->clip().togglePlay();
    EXPECT_FALSE(model->clip().isVideoPlaying());
    model->clip().pauseForScrub();
    EXPECT_TRUE(model->clip().isPreviewingFrame());
    model->clip().returnToDrawingSurface();
    EXPECT_FALSE(model->clip().isPreviewingFrame());
}
