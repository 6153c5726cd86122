/*
 * Drives the note about a clip's scan through its states and checks what it shows: progress while
 * scanning, a region count and a report button when done, and nothing when idle, failed or without
 * a clip. The fixture builds a model with a pending clip and a note on that clip, with a fake
 * clipboard to catch the report. Tests set the scan state on the model and read the note straight
 * afterwards, so the note has to follow the model by itself. The last test checks the note that
 * the details pane owns.
 */
#include "Inspector/VideoTrackingNote.h"

#include "Inspector/DetailsPane.h"
#include "Inspector/InspectorSection.h"
#include "Support/FakeClipboardSupport.h"
#include "Support/WorkspaceTestSupport.h"
#include "VeilbrookAppKit/ClipCoverageReport.h"
#include "VeilbrookAppKit/VideoRegionSampler.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

using namespace veilbrook;
using namespace veilbrook::test;

namespace {

using Form = VideoTrackingNote::Form;

// Text, confidence and source are the same for each box, so two boxes differ only by type and
// rectangle.
DetectedEntity box(EntityType type, QRectF rect)
{
    return DetectedEntity::make(
        std::move(type), QStringLiteral("x"), 0.9, DetectionSource::vision, Locus::region(rect));
}

class VideoTrackingNoteTest : public WorkspaceTest {
protected:
    // The note is built on the model's clip, so the model comes first. The pending video is set
    // last, which makes the note take it up as a change.
    void SetUp() override
    {
        WorkspaceTest::SetUp();
        m_model = makeModel();
        m_note = std::make_unique<VideoTrackingNote>(m_model->clip(), m_clipboard);
        WorkspaceModelTestAccess::setPendingVideo(*m_model, QStringLiteral("/tmp/clip.mov"), 60);
    }
    // Reverse order of SetUp(): the note refers to the model's clip and must be gone before the
    // model is destroyed.
    void TearDown() override
    {
        m_note.reset();
        m_model.reset();
        WorkspaceTest::TearDown();
    }

    FakeClipboard m_clipboard;
    std::unique_ptr<WorkspaceModel> m_model;
    std::unique_ptr<VideoTrackingNote> m_note;
};

} // namespace

TEST_F(VideoTrackingNoteTest, WhileTheClipIsReadItShowsTheTimeLeftWhenThereIsAnEstimate)
{
    // An estimate of 0 means none is known, so the title names no time left.
    WorkspaceModelTestAccess::setVideoScan(*m_model, VideoRoad::ScanState::scanning(), 0.25, 0);
    EXPECT_EQ(m_note->form(), Form::scanning);
    EXPECT_EQ(m_note->scanningTitle()->text(), QStringLiteral("Reading every frame of the clip\u2026"));
    // The bar counts in thousandths: 0.25 gives 250.
    EXPECT_EQ(m_note->progressBar()->value(), 250);
    EXPECT_FALSE(m_note->isHidden());
    bool explained = false;
    for (const QLabel* label : m_note->findChildren<QLabel*>())
        explained = explained || label->text() == QString::fromUtf8(VideoTrackingNote::explanation);
    EXPECT_TRUE(explained);

    // Half of an estimate of 60 is done, so the title describes the remaining 30.
    WorkspaceModelTestAccess::setVideoScan(*m_model, VideoRoad::ScanState::scanning(), 0.5, 60);
    EXPECT_EQ(m_note->scanningTitle()->text(),
        QStringLiteral("Reading every frame of the clip \u2014 %1 left").arg(VideoRegionSampler::describe(30)));
    EXPECT_EQ(m_note->progressBar()->value(), 500);
}

TEST_F(VideoTrackingNoteTest, AFinishedScanCountsItsDistinctRegionsAndOffersItsReport)
{
    // Three distinct regions over two samples (one read twice).
    const VideoRegionTrack track({ { 0.0, { box(EntityType::Kind::email, { 10, 10, 50, 10 }) }, {} },
        { 0.25,
            { box(EntityType::Kind::email, { 10, 10, 50, 10 }), box(EntityType::Kind::name, { 10, 30, 50, 10 }),
                box(EntityType::Kind::phone, { 10, 50, 50, 10 }) },
            {} } });
    // The track holds four boxes, but the email box has the same type and rectangle in both
    // samples and counts once: 1 + 2 = 3.
    WorkspaceModelTestAccess::setVideoScan(*m_model, VideoRoad::ScanState::done(track));
    EXPECT_EQ(m_note->form(), Form::done);
    // The title's parent is what gets hidden. isHidden() reads the explicit flag, so it works
    // although the note is never put on screen; isVisible() would be false here in any case.
    EXPECT_FALSE(m_note->regionsTitle()->parentWidget()->isHidden());
    EXPECT_EQ(
        m_note->regionsTitle()->text(), QStringLiteral("3 PHI regions tracked across the clip and auto-covered."));
    EXPECT_EQ(m_note->coverageReportButton()->text(), QStringLiteral("Copy frame coverage report"));

    m_clipboard.copyFromElsewhere(QStringLiteral("what was there"));
    m_note->coverageReportButton()->click();
    EXPECT_EQ(m_clipboard.content, ClipCoverageReport::text(track));
    // Placing the earlier content did not count as a write, so the one write is the report.
    EXPECT_EQ(m_clipboard.writes, 1);
}

TEST_F(VideoTrackingNoteTest, AScanThatFoundNothingShowsOnlyTheLinkAndNoFinishedScanHasNoReport)
{
    WorkspaceModelTestAccess::setVideoScan(*m_model, VideoRoad::ScanState::done(VideoRegionTrack()));
    EXPECT_EQ(m_note->form(), Form::done);
    EXPECT_TRUE(m_note->regionsTitle()->parentWidget()->isHidden());
    // An empty track still yields a report, so the button has to work while the region line is
    // hidden.
    m_note->coverageReportButton()->click();
    EXPECT_EQ(m_clipboard.content, ClipCoverageReport::text(VideoRegionTrack()));

    WorkspaceModelTestAccess::setVideoScan(*m_model, VideoRoad::ScanState::failed());
    EXPECT_EQ(
        VideoTrackingNote::reportText(m_model->clip()), QStringLiteral("This clip has no finished scan to report on."));
}

TEST_F(VideoTrackingNoteTest, NothingShowsForAFailedOrIdleScanOrWithoutAClip)
{
    WorkspaceModelTestAccess::setVideoScan(*m_model, VideoRoad::ScanState::failed());
    EXPECT_EQ(m_note->form(), Form::hidden);
    EXPECT_TRUE(m_note->isHidden());
    WorkspaceModelTestAccess::setVideoScan(*m_model, VideoRoad::ScanState::idle());
    EXPECT_EQ(m_note->form(), Form::hidden);
    // A finished scan would show the done form even with an empty track, so hiding the note here
    // is down to clearing the clip.
    WorkspaceModelTestAccess::setVideoScan(*m_model, VideoRoad::ScanState::done(VideoRegionTrack()));
    m_model->clip().clearPendingVideo();
    EXPECT_EQ(m_note->form(), Form::hidden);
    EXPECT_TRUE(m_note->isHidden());
}

TEST_F(VideoTrackingNoteTest, TheInspectorShowsTheNoteBelowTheFindingsWhileAClipIsLoaded)
{
    // The pane brings its own note, separate from the fixture's, and both follow the same model.
    // Being local, the pane is destroyed before TearDown() releases the model.
    DetailsPane pane(*m_model, *m_defaults);
    VideoTrackingNote* note = pane.videoTrackingNote();
    ASSERT_TRUE(note);
    WorkspaceModelTestAccess::setVideoScan(*m_model, VideoRoad::ScanState::scanning(), 0.1, 0);
    EXPECT_EQ(note->form(), Form::scanning);
    EXPECT_TRUE(pane.section(DetailsPane::Part::redactedInformation)->isAncestorOf(note));
    m_model->clip().clearPendingVideo();
    EXPECT_EQ(note->form(), Form::hidden);
}
