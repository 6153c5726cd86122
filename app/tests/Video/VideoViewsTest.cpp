// The views of a loaded clip: the time code, the cover boxes, the transport
// row, the trim bar and the review laid over the first frame, with the pane
// that holds them.
#include "Foundation/MainWindowState.h"
#include "Output/RedactedPane.h"
#include "Support/WorkspaceTestSupport.h"
#include "VeilbrookPlatform/VideoPlayer.h"
#include "VeilbrookTestSupport/MediaFixtureSupport.h"
#include "Video/CoverOverlay.h"
#include "Video/PlayerView.h"
#include "Video/TrimBar.h"
#include "Video/VideoReviewOverlay.h"
#include "Video/VideoTimecode.h"
#include "Video/VideoTransport.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

using namespace veilbrook;
using namespace veilbrook::test;

namespace {

TEST(VideoTimecode, RoundsToWholeSecondsWithoutWrappingHours)
{
    const std::pair<double, const char*> cases[] = {
        { 0, "00:00:00" },
        { 59.5, "00:01:00" },
        { 0.49, "00:00:00" },
        { 3599, "00:59:59" },
        { 3600, "01:00:00" },
        { 360000, "100:00:00" },
        { -3, "00:00:00" },
        { std::nan(""), "00:00:00" },
        { INFINITY, "00:00:00" },
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(hmsTimecode(seconds), QString::fromLatin1(text)) << seconds;
}

TEST(CoverOverlay, BoxesAreFlooredInPlaceAndRoundedUpInSize)
{
    EXPECT_EQ(CoverOverlay::boxes(QSizeF(200, 100), QRectF(20, 10, 100, 50), { QRectF(3.7, 8.9, 10.2, 5.1) }),
        std::vector { QRect(21, 14, 6, 3) });
    // No width known: the rectangles at their pixel size, moved by the origin.
    EXPECT_EQ(CoverOverlay::boxes(QSizeF(0, 0), QRectF(5, 6, 300, 200), { QRectF(1, 2, 3, 4) }),
        std::vector { QRect(6, 8, 3, 4) });
    // One scale from the widths, also for the height.
    EXPECT_EQ(CoverOverlay::boxes(QSizeF(100, 1000), QRectF(0, 0, 50, 50), { QRectF(10, 10, 10, 10) }),
        std::vector { QRect(5, 5, 5, 5) });
}

// Blur and pixelate are previewed as solid boxes in the solid colour.
TEST(CoverOverlay, EveryStyleButGradientDrawsTheSolidColour)
{
    for (RedactionStyle style : { RedactionStyle::solid, RedactionStyle::blur, RedactionStyle::pixelate }) {
        CoverOverlay overlay;
        overlay.resize(40, 40);
        overlay.setLook(style, RGBA(1, 0, 0, 1), RGBA(0, 1, 0, 1), RGBA(0, 0, 1, 1));
        overlay.setCovers(QSizeF(40, 40), QRectF(0, 0, 40, 40), { QRectF(10, 10, 10, 10) });
        const QImage drawn = overlay.grab().toImage();
        EXPECT_EQ(drawn.pixelColor(15, 15), QColor(255, 0, 0)) << int(style);
    }
    CoverOverlay overlay;
    overlay.resize(40, 40);
    overlay.setLook(RedactionStyle::gradient, RGBA(1, 0, 0, 1), RGBA(0, 1, 0, 1), RGBA(0, 0, 1, 1));
    overlay.setCovers(QSizeF(40, 40), QRectF(0, 0, 40, 40), { QRectF(0, 0, 20, 20), QRectF(20, 20, 20, 20) });
    const QImage drawn = overlay.grab().toImage();
    // Each box runs its own gradient: green at its top-left, blue at its bottom-right.
    for (QPoint origin : { QPoint(0, 0), QPoint(20, 20) }) {
        const QColor start = drawn.pixelColor(origin + QPoint(1, 1));
        const QColor end = drawn.pixelColor(origin + QPoint(18, 18));
        EXPECT_GT(start.green(), 200);
        EXPECT_GT(end.blue(), 200);
    }
}

TEST(TrimBar, DragsStayInsideTheClipAndApart)
{
    // Beyond either edge of the strip: 0 or the clip's length.
    EXPECT_EQ(TrimBar::dragTime(-40, 400, 10), 0);
    EXPECT_EQ(TrimBar::dragTime(500, 400, 10), 10);
    EXPECT_EQ(TrimBar::dragTime(100, 400, 10), 2.5);
    EXPECT_EQ(TrimBar::dragTime(100, 0, 10), 0);
    // The start stops 0.2 s before the end, the end 0.2 s after the start.
    EXPECT_DOUBLE_EQ(TrimBar::startHandleTime(9.5, 6, 10), 5.8);
    EXPECT_DOUBLE_EQ(TrimBar::endHandleTime(1, 3, 10), 3.2);
    EXPECT_DOUBLE_EQ(TrimBar::startHandleTime(2, 6, 10), 2);
    // A clip shorter than the gap keeps both handles inside it.
    for (double t : { -1.0, 0.0, 0.05, 0.1, 1.0 }) {
        const double start = TrimBar::startHandleTime(t, 0.1, 0.1);
        const double end = TrimBar::endHandleTime(t, 0, 0.1);
        EXPECT_GE(start, 0) << t;
        EXPECT_LE(start, 0.1) << t;
        EXPECT_GE(end, 0) << t;
        EXPECT_LE(end, 0.1) << t;
    }
    EXPECT_EQ(TrimBar::endHandleTime(0.5, 0, 0), 0);
    // Handles sit flush with both edges.
    EXPECT_EQ(TrimBar::handleOffset(0, 300), 0);
    EXPECT_EQ(TrimBar::handleOffset(300, 300), 300 - TrimBar::handleWidth);
    EXPECT_EQ(TrimBar::handleOffset(150, 300), 150 - TrimBar::handleWidth / 2.0);
    const std::vector<double> times = TrimBar::thumbnailTimes(10);
    ASSERT_EQ(times.size(), 10u);
    for (std::size_t i = 0; i < times.size(); ++i)
        EXPECT_DOUBLE_EQ(times[i], 0.5 + double(i));
}

class VideoViewsTest : public WorkspaceTest {
protected:
    static void SetUpTestSuite()
    {
        clips = new QTemporaryDir;
        clip = clips->filePath(QStringLiteral("bars.mp4"));
        other = clips->filePath(QStringLiteral("other.mp4"));
        ASSERT_TRUE(makeClip(clip,
            { "-f", "lavfi", "-i", "testsrc2=s=320x180:r=25", "-t", "3", "-c:v", "libx264", "-pix_fmt", "yuv420p" }));
        ASSERT_TRUE(makeClip(other,
            { "-f", "lavfi", "-i", "color=c=blue:s=320x180:r=25", "-t", "2", "-c:v", "libx264", "-pix_fmt",
                "yuv420p" }));
    }
    static void TearDownTestSuite() { delete clips; }

    // A model with a clip loaded over its redacted first frame.
    std::unique_ptr<WorkspaceModel> loaded(double duration = 3)
    {
        auto model = makeModel();
        QImage frame(320, 180, QImage::Format_RGBA8888_Premultiplied);
        frame.fill(Qt::gray);
        WorkspaceModelTestAccess::showImage(*model, frame, frame);
        WorkspaceModelTestAccess::playClip(*model, clip, duration);
        return model;
    }

    static ClipSession::VideoScanState verifiedScan()
    {
        VideoRegionTrack::Sample sample;
        sample.time = 0;
        sample.regions.push_back(DetectedEntity::make(EntityType::other(QStringLiteral("EMAIL")), QStringLiteral("a"),
            1, DetectionSource::vision, Locus::region(QRectF(32, 18, 64, 36)), Disposition::redact));
        return ClipSession::VideoScanState::done(VideoRegionTrack::verified({ sample }, 0.04));
    }

    static inline QTemporaryDir* clips = nullptr;
    static inline QString clip;
    static inline QString other;
};

} // namespace

TEST_F(VideoViewsTest, TheTransportPlaysPausesAndFollowsThePlayhead)
{
    auto model = loaded();
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* notes = new QPlainTextEdit(&window);
    column->addWidget(notes);
    auto* transportPtr = new VideoTransport(model->clip(), &window);
    VideoTransport& transport = *transportPtr;
    column->addWidget(transportPtr);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_EQ(transport.playButton()->toolTip(), QStringLiteral("Play selection (Space)"));
    // A text field keeps its spaces.
    notes->setFocus();
    QTest::keyClick(notes, Qt::Key_Space);
    EXPECT_EQ(notes->toPlainText(), QStringLiteral(" "));
    EXPECT_FALSE(model->clip().isVideoPlaying());
    transport.setFocus();
    EXPECT_EQ(transport.durationLabel()->text(), QStringLiteral("00:00:03"));
    EXPECT_EQ(transport.slider()->maximum(), 3000);

    // Space toggles playback through the button.
    QTest::keyClick(&transport, Qt::Key_Space);
    EXPECT_TRUE(model->clip().isVideoPlaying());
    EXPECT_EQ(transport.playButton()->toolTip(), QStringLiteral("Pause"));
    ASSERT_TRUE(waitFor([&] { return transport.scrub() > 0.2; }));
    QTest::keyClick(&transport, Qt::Key_Space);
    EXPECT_FALSE(model->clip().isVideoPlaying());
    EXPECT_EQ(transport.playButton()->toolTip(), QStringLiteral("Play selection (Space)"));

    // While the user drags, the playhead moving leaves the slider alone;
    // afterwards the slider follows it again.
    WorkspaceModelTestAccess::setVideoScan(*model, verifiedScan());
    emit transport.slider()->sliderPressed();
    EXPECT_TRUE(transport.isScrubbing());
    EXPECT_TRUE(model->clip().isPreviewingFrame());
    transport.slider()->setValue(1500);
    EXPECT_EQ(model->clip().playhead(), 1.5);
    model->clip().seekPreview(2.5);
    EXPECT_EQ(transport.slider()->value(), 1500);
    emit transport.slider()->sliderReleased();
    EXPECT_FALSE(transport.isScrubbing());
    EXPECT_TRUE(model->clip().isPreviewingFrame());
    model->clip().seekPreview(2.0);
    EXPECT_EQ(transport.slider()->value(), 2000);
    EXPECT_EQ(transport.playheadLabel()->text(), QStringLiteral("00:00:02"));
}

TEST_F(VideoViewsTest, TheScanIndicatorShowsOnlyWhileScanning)
{
    auto model = loaded();
    VideoTransport transport(model->clip());
    transport.show();
    WorkspaceModelTestAccess::setVideoScan(*model, ClipSession::VideoScanState::scanning());
    EXPECT_TRUE(transport.scanRing()->isVisible());
    // No estimate yet: no remaining-time text.
    EXPECT_FALSE(transport.remainingLabel()->isVisible());
    WorkspaceModelTestAccess::setVideoScan(*model, ClipSession::VideoScanState::failed());
    EXPECT_FALSE(transport.scanRing()->isVisible());
    EXPECT_FALSE(transport.remainingLabel()->isVisible());
}

TEST_F(VideoViewsTest, AClipOfNoLengthGivesATinySliderAndZeroTimes)
{
    auto model = loaded(0);
    VideoTransport transport(model->clip());
    TrimBar bar(model->clip());
    EXPECT_EQ(transport.slider()->maximum(), 1);
    EXPECT_EQ(transport.durationLabel()->text(), QStringLiteral("00:00:00"));
    EXPECT_EQ(bar.startLabel()->text(), QStringLiteral("00:00:00"));
    EXPECT_EQ(bar.endLabel()->text(), QStringLiteral("00:00:00"));
    EXPECT_TRUE(bar.thumbnails().empty());
}

// Dragging a handle moves the range and the playhead and pauses; letting go
// without a finished scan goes back to the first frame.
TEST_F(VideoViewsTest, TrimHandlesMoveTheRangeAndPreviewIt)
{
    auto model = loaded();
    TrimBar bar(model->clip());
    bar.resize(324, 80);
    bar.show();
    ASSERT_TRUE(waitFor([&] { return bar.strip()->width() > 0; }));
    const double w = bar.strip()->width();
    model->clip().togglePlay();
    bar.dragStart(w / 2);
    EXPECT_DOUBLE_EQ(model->clip().trimStart(), 1.5);
    EXPECT_EQ(model->clip().playhead(), 1.5);
    EXPECT_FALSE(model->clip().isVideoPlaying());
    EXPECT_TRUE(model->clip().isPreviewingFrame());
    bar.dragEnd(w / 4); // before the start: stops 0.2 s after it
    EXPECT_DOUBLE_EQ(model->clip().trimEnd(), 1.7);
    EXPECT_EQ(bar.endLabel()->text(), QStringLiteral("00:00:02"));
    bar.dragStart(w * 2); // past the end: 0.2 s before it
    EXPECT_DOUBLE_EQ(model->clip().trimStart(), 1.5);
    bar.dragEnd(w * 3);
    EXPECT_DOUBLE_EQ(model->clip().trimEnd(), 3);
    EXPECT_EQ(bar.endHandle()->geometry().right() + 1, int(w));
    bar.finishDrag();
    EXPECT_FALSE(model->clip().isPreviewingFrame());
    EXPECT_EQ(model->clip().playhead(), 0);
    EXPECT_EQ(bar.startHandle()->toolTip(), QStringLiteral("Trim start"));
    EXPECT_EQ(bar.endHandle()->toolTip(), QStringLiteral("Trim end"));
}

// The filmstrip is read once per clip; a clip replaced while its strip is
// read never shows the old clip's pictures.
TEST_F(VideoViewsTest, TheFilmstripBelongsToTheClipLoaded)
{
    auto model = loaded();
    TrimBar bar(model->clip());
    QSignalSpy loadedSpy(&bar, &TrimBar::thumbnailsLoaded);
    ASSERT_TRUE(waitFor([&] { return loadedSpy.count() == 1; }, 15000));
    ASSERT_EQ(bar.thumbnails().size(), 10u);
    for (const QImage& picture : bar.thumbnails()) {
        EXPECT_LE(std::max(picture.width(), picture.height()), TrimBar::thumbnailSide);
        EXPECT_EQ(picture.width(), 160);
    }

    WorkspaceModelTestAccess::playClip(*model, clip, 3.5);
    EXPECT_TRUE(bar.thumbnails().empty());
    WorkspaceModelTestAccess::playClip(*model, other, 2);
    ASSERT_TRUE(waitFor([&] { return loadedSpy.count() == 2; }, 15000));
    QTest::qWait(300);
    EXPECT_EQ(loadedSpy.count(), 2);
    ASSERT_FALSE(bar.thumbnails().empty());
    // The blue clip's pictures, not the test pattern's.
    for (const QImage& picture : bar.thumbnails()) {
        const QColor middle = picture.pixelColor(picture.width() / 2, picture.height() / 2);
        EXPECT_GT(middle.blue(), 200);
        EXPECT_LT(middle.red(), 40);
    }
}

TEST_F(VideoViewsTest, TheReviewCoversTheFirstFrameOnlyWhilePlayingOrPreviewing)
{
    auto model = loaded();
    QWidget host;
    host.resize(640, 480);
    VideoReviewOverlay overlay(model->clip(), model->look(), &host);
    overlay.setGeometry(host.rect());
    host.show();
    // Paused at the start: the first frame is left to draw on, no badge.
    EXPECT_FALSE(overlay.isVisible());

    model->clip().togglePlay();
    EXPECT_TRUE(overlay.isVisible());
    EXPECT_EQ(overlay.playerView()->player(), model->clip().videoPlayer());
    EXPECT_TRUE(overlay.badge()->isVisible());
    EXPECT_EQ(overlay.badgeText()->text(), QStringLiteral("Not checked yet — still reading the clip"));
    EXPECT_FALSE(overlay.drawingSurfaceButton()->isVisible());
    // 320 by 180 fitted into 640 by 480.
    EXPECT_EQ(overlay.displayRect(), QRectF(0, 60, 640, 360));

    model->clip().togglePlay(); // unverified: back to the first frame
    EXPECT_FALSE(overlay.isVisible());

    WorkspaceModelTestAccess::setVideoScan(*model, ClipSession::VideoScanState::failed());
    model->clip().seekPreview(1);
    EXPECT_TRUE(overlay.isVisible());
    EXPECT_EQ(overlay.badgeText()->text(), QStringLiteral("Scan failed — no frame here has been checked"));
    EXPECT_TRUE(overlay.drawingSurfaceButton()->isVisible());
    EXPECT_EQ(overlay.drawingSurfaceButton()->text(), QStringLiteral("Draw on first frame"));

    // A scan done without reading real frames still warns.
    WorkspaceModelTestAccess::setVideoScan(*model, ClipSession::VideoScanState::done(VideoRegionTrack()));
    EXPECT_TRUE(overlay.badge()->isVisible());
    EXPECT_TRUE(overlay.playerView()->isVisible());

    // A verified scan: its exact frames with the boxes of each, no badge.
    WorkspaceModelTestAccess::setVideoScan(*model, verifiedScan());
    model->clip().seekPreview(1);
    EXPECT_FALSE(overlay.badge()->isVisible());
    EXPECT_TRUE(overlay.showsPreviewFrames());
    EXPECT_FALSE(overlay.playerView()->isVisible());
    ASSERT_TRUE(waitFor([&] { return model->clip().shownPreview().has_value(); }));
    EXPECT_EQ(overlay.coverTime(), 0);
    EXPECT_EQ(overlay.covers()->shownBoxes(), std::vector { QRect(64, 96, 128, 72) });

    QTest::mouseClick(overlay.drawingSurfaceButton(), Qt::LeftButton);
    EXPECT_FALSE(overlay.isVisible());
    EXPECT_EQ(model->clip().playhead(), 0);
}

// Save with a clip loaded asks for the clip's export, and neither Save nor
// Copy is offered while an export or copy runs.
TEST_F(VideoViewsTest, ThePaneRoutesSaveToTheClipAndHoldsEgressDuringAnExport)
{
    auto model = loaded();
    MainWindowState state;
    RedactedPane pane(*model, state);
    pane.resize(700, 600);
    pane.show();
    EXPECT_TRUE(pane.videoTransport()->isVisible());
    EXPECT_TRUE(pane.trimBar()->isVisible());
    QSignalSpy video(&pane, &RedactedPane::videoSaveRequested);
    QSignalSpy picture(&state, &MainWindowState::exportRequested);
    ASSERT_TRUE(pane.saveButton()->isEnabled());
    pane.saveButton()->click();
    EXPECT_EQ(video.count(), 1);
    EXPECT_EQ(picture.count(), 0);

    WorkspaceModelTestAccess::setVideoExportProgress(*model, 0.3);
    EXPECT_FALSE(pane.saveButton()->isEnabled());
    EXPECT_FALSE(pane.copyButton()->isEnabled());
    QApplication::setActiveWindow(&pane);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&pane));
    QTest::keyClick(&pane, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(video.count(), 1);
    WorkspaceModelTestAccess::setVideoExportProgress(*model, std::nullopt);
    EXPECT_TRUE(pane.saveButton()->isEnabled());
    QTest::keyClick(&pane, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(video.count(), 2);
    EXPECT_EQ(picture.count(), 0);

    model->clip().seekPreview(1);
    EXPECT_TRUE(pane.videoReview()->isVisible());
    EXPECT_EQ(pane.videoReview()->geometry().size(), pane.videoReview()->parentWidget()->size());
}

// Throughout playback the live picture shows and the box area stays covered
// in the solid colour.
TEST_F(VideoViewsTest, PlaybackShowsThePictureWithTheBoxCoveredThroughout)
{
    auto model = loaded();
    model->look().setSolidColor(RGBA(1, 0, 1, 1));
    VideoRegionTrack::Sample sample;
    sample.regions.push_back(DetectedEntity::make(EntityType::other(QStringLiteral("EMAIL")), QStringLiteral("a"), 1,
        DetectionSource::vision, Locus::region(QRectF(100, 60, 120, 60)), Disposition::redact));
    WorkspaceModelTestAccess::setVideoScan(*model, ClipSession::VideoScanState::done(VideoRegionTrack({ sample })));
    QWidget host;
    host.resize(320, 180);
    VideoReviewOverlay overlay(model->clip(), model->look(), &host);
    overlay.setGeometry(host.rect());
    host.show();
    model->clip().togglePlay();
    ASSERT_TRUE(waitFor([&] { return !overlay.playerView()->player()->currentFrame().isNull(); }));
    int frames = 0;
    std::optional<double> lastFrame;
    while (model->clip().isVideoPlaying() && frames < 12) {
        QTest::qWait(120);
        const QImage shown = overlay.grab().toImage();
        for (QPoint inside : { QPoint(101, 61), QPoint(160, 90), QPoint(218, 118) })
            EXPECT_EQ(shown.pixelColor(inside), QColor(255, 0, 255)) << frames;
        // The picture itself is there around the box.
        EXPECT_NE(shown.pixelColor(20, 20), QColor(Qt::black));
        if (overlay.playerView()->player()->currentFrameTime() != lastFrame)
            ++frames;
        lastFrame = overlay.playerView()->player()->currentFrameTime();
    }
    EXPECT_GE(frames, 5);
}
