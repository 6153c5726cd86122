/*
 * Follows a single picture from setImage through its background scan to the redacted bitmap, its
 * regions, the audit entry and the delayed history write. The scripted reader and face detector
 * can find something, fail or be held back, which lets tests reach states such as an overtaken or
 * half-finished scan. Output exists only after a complete, successful scan of the picture now
 * shown; until then, and after any failure, the model withholds it. Later edits, such as toggles,
 * look changes or a new mode, render the picture again without a new scan. Scan results arrive
 * through the event loop, so tests wait with waitForScan before checking them.
 */
#include "Support/WorkspaceTestSupport.h"
#include "VeilbrookAppKit/AuditEntry.h"
#include "VeilbrookAppKit/AuditLog.h"
#include "VeilbrookAppKit/ImageComposer.h"
#include "VeilbrookKit/StoredNames.h"

#include <QSignalSpy>

namespace veilbrook::test {
namespace {

class WorkspaceImageRoadTest : public WorkspaceTest {
protected:
    std::vector<AuditEntry> entries() const { return m_audit->log()->entries(); }

    // A picture whose reading holds one line with an e-mail address.
    QImage mailPicture(QColor color = QColor(200, 30, 30))
    {
        QImage picture = solidPicture(color);
        // The reading belongs to the colour of the top-left pixel, not to this QImage. Pictures of
        // the same colour share it, so a test that needs a picture without findings must pick
        // another colour.
        m_reader->script(
            picture.pixel(0, 0), { textLine(QStringLiteral("write alice@example.org now"), QRectF(10, 10, 180, 20)) });
        return picture;
    }

    static void waitForScan(WorkspaceModel& model)
    {
        // isProcessing covers overtaken scans too, so this returns when no scan is left running.
        // The extra round of events delivers signals still queued at that moment.
        ASSERT_TRUE(waitFor([&] { return !model.isProcessing(); }));
        QCoreApplication::processEvents();
    }

    // Loads a picture and waits for its scan.
    void load(WorkspaceModel& model, const QImage& picture, const std::optional<QUuid>& sessionID = std::nullopt)
    {
        model.setImage(picture, std::nullopt, sessionID);
        waitForScan(model);
    }

    static DetectedEntity manualBox(const QRectF& rect)
    {
        return DetectedEntity::make(EntityType::other(QStringLiteral("REGION")), QStringLiteral("manual"), 1,
            DetectionSource::manual, Locus::region(rect), Disposition::redact);
    }
};

// The user's watermark is stamped on the picture shown, and a change of it
// stamps the picture again; an empty one leaves the picture as it was.
TEST_F(WorkspaceImageRoadTest, TheUsersWatermarkIsStampedAndFollowsItsChanges)
{
    QString wording;
    // Captures the string by reference, so the provider returns whatever it holds when called. The
    // model cannot notice a change by itself, which is why each one is followed by
    // watermarkChanged().
    m_watermark = [&wording] { return Watermark::Content { std::nullopt, wording }; };
    auto model = makeModel();
    load(*model, solidPicture(QColor(40, 120, 200), 480, 240));
    ASSERT_TRUE(model->redactedImage());
    const QImage plain = *model->redactedImage();

    wording = QStringLiteral("Shared by the ward office");
    model->watermarkChanged();
    ASSERT_TRUE(model->redactedImage());
    EXPECT_NE(*model->redactedImage(), plain);

    wording.clear();
    model->watermarkChanged();
    ASSERT_TRUE(model->redactedImage());
    EXPECT_EQ(*model->redactedImage(), plain);
}

// A picture's first render is made with its scan, off the GUI thread, with
// the look of the moment the scan started. A look changed while it scans is
// the look it is shown in, as if it had been changed just after.
TEST_F(WorkspaceImageRoadTest, ALookChangedDuringTheScanIsTheLookOfTheFirstRender)
{
    const auto restyle = [](WorkspaceModel& model) {
        model.look().setRedactionStyle(RedactionStyle::pixelate);
        model.look().setPaddingRatio(0.12);
    };
    auto during = makeModel();
    // No events are processed between this call and restyle, so the scan has started with the old
    // look and its result cannot have been delivered yet.
    during->setImage(mailPicture());
    restyle(*during);
    waitForScan(*during);

    auto after = makeModel();
    load(*after, mailPicture());
    ASSERT_TRUE(after->redactedImage());
    // Kept to prove that the new look visibly alters the picture. Without that check the
    // comparison of both models would also pass if the style had no effect at all.
    const QImage unstyled = *after->redactedImage();
    restyle(*after);

    ASSERT_TRUE(during->redactedImage() && after->redactedImage());
    EXPECT_NE(*after->redactedImage(), unstyled);
    EXPECT_EQ(*during->redactedImage(), *after->redactedImage());
    EXPECT_EQ(during->imageRegions().size(), after->imageRegions().size());
}

TEST_F(WorkspaceImageRoadTest, ScanShowsItsStagesThenTheRedactedPictureWithOneRedactEntry)
{
    auto model = makeModel();
    QStringList stages;
    // Connected before setImage, since the first stage may be announced within that call. The
    // signal also fires when the stage is cleared, hence the check for a value.
    QObject::connect(model.get(), &WorkspaceModel::imageScanStageChanged, [&] {
        if (model->imageScanStage())
            stages << *model->imageScanStage();
    });
    model->setImage(mailPicture());
    // From here until the scan is done there must be nothing to copy or export, not even the
    // unredacted picture.
    EXPECT_TRUE(model->isProcessing());
    EXPECT_FALSE(model->redactedImage());
    EXPECT_FALSE(model->hasOutput());
    waitForScan(*model);

    EXPECT_EQ(stages,
        (QStringList { QStringLiteral("Reading the picture…"), QStringLiteral("Looking for personal details…"),
            QStringLiteral("Checking faces and codes…") }));
    EXPECT_FALSE(model->imageScanStage());
    ASSERT_EQ(model->imageRegions().size(), 1u);
    EXPECT_EQ(model->imageRegions()[0].type, EntityType(EntityType::Kind::email));
    EXPECT_TRUE(model->imageRegions()[0].isEnabled);
    ASSERT_TRUE(model->redactedImage());
    EXPECT_TRUE(model->hasOutput());
    // The session's identifier comes with the successful scan, together with the one audit entry.
    EXPECT_TRUE(model->current().id);
    ASSERT_EQ(entries().size(), 1u);
    EXPECT_EQ(entries()[0].action(), QStringLiteral("redact"));
    EXPECT_EQ(entries()[0].inputType(), QStringLiteral("image"));
    // The box covers the address and nothing else of the line's start.
    const QRectF box = model->imageRegions()[0].locus.rect();
    EXPECT_EQ(model->redactedImage()->pixelColor(box.center().toPoint()), QColor(Qt::black));
    // This point lies well below the line at y 10 to 30, so the original colour must still be
    // there.
    EXPECT_EQ(model->redactedImage()->pixelColor(2, 90), QColor(200, 30, 30));
}

TEST_F(WorkspaceImageRoadTest, AnOvertakenScanIsDroppedAndItsStagesNeverShow)
{
    auto model = makeModel();
    const QImage first = mailPicture(QColor(10, 200, 10));
    const QImage second = solidPicture(QColor(10, 10, 200));
    // Blocks the reader on the first picture until release(), which guarantees that the second
    // scan finishes first.
    m_reader->hold(first.pixel(0, 0));
    model->setImage(first);
    model->setImage(second);
    ASSERT_TRUE(waitFor([&] { return model->redactedImage().has_value(); }));
    EXPECT_TRUE(model->imageRegions().empty());
    // The first scan still runs: the window keeps showing work under way.
    EXPECT_TRUE(model->isProcessing());

    // Starts recording after the second picture is done, so any stage caught from here on could
    // only come from the overtaken scan.
    QStringList stages;
    QObject::connect(model.get(), &WorkspaceModel::imageScanStageChanged, [&] {
        if (model->imageScanStage())
            stages << *model->imageScanStage();
    });
    m_reader->release(first.pixel(0, 0));
    waitForScan(*model);
    EXPECT_TRUE(model->imageRegions().empty());
    EXPECT_TRUE(stages.isEmpty());
    EXPECT_EQ(model->inputImage()->pixel(0, 0), second.pixel(0, 0));
    // The single entry belongs to the second picture; a result that is dropped is not audited
    // either.
    EXPECT_EQ(entries().size(), 1u);
}

TEST_F(WorkspaceImageRoadTest, AFailedScanWithholdsEverythingAndTheNextScanClearsTheError)
{
    auto model = makeModel();
    const QImage broken = solidPicture(QColor(1, 2, 3));
    m_reader->failOn(broken.pixel(0, 0));
    load(*model, broken);
    EXPECT_TRUE(model->detectionError());
    EXPECT_FALSE(model->redactedImage());
    EXPECT_FALSE(model->hasOutput());
    EXPECT_TRUE(model->imageRegions().empty());
    // The picture itself stays on view after the failure; what is withheld is the redaction, the
    // session and the audit entry.
    EXPECT_TRUE(model->inputImage());
    EXPECT_FALSE(model->current().id);
    EXPECT_TRUE(entries().empty());

    model->setImage(mailPicture());
    // Checked before waiting: the error goes when the new scan starts, not when it succeeds.
    EXPECT_FALSE(model->detectionError());
    waitForScan(*model);
    EXPECT_TRUE(model->hasOutput());
}

TEST_F(WorkspaceImageRoadTest, UncheckedFacesWithholdTheOutputAndSayWhy)
{
    auto model = makeModel();
    // The text is still read and its address found, but a picture whose faces went unchecked must
    // not pass for fully redacted.
    m_faces->setFailing(true);
    load(*model, mailPicture());
    EXPECT_TRUE(model->detectionError());
    EXPECT_FALSE(model->hasOutput());
    ASSERT_TRUE(model->detectionFailureReason());
    EXPECT_TRUE(model->detectionFailureReason()->contains(QStringLiteral("faces")));
    EXPECT_TRUE(entries().empty());
}

TEST_F(WorkspaceImageRoadTest, APictureWithoutPixelsNeverPassesForThePreviousRedaction)
{
    auto model = makeModel();
    load(*model, mailPicture());
    ASSERT_TRUE(model->hasOutput());
    // There is nothing to scan, so the checks follow without a wait. The new picture has to
    // displace the old redaction even though it cannot produce one itself.
    model->setImage(QImage());
    EXPECT_TRUE(model->detectionError());
    EXPECT_FALSE(model->redactedImage());
    EXPECT_FALSE(model->hasOutput());
    EXPECT_TRUE(model->imageRegions().empty());
    EXPECT_FALSE(model->redactedPNGData());
}

TEST_F(WorkspaceImageRoadTest, SwitchedOffCategoriesComeInSwitchedOff)
{
    m_defaults->setValue(stored::settingDisabledCategories, QStringLiteral("emails"));
    auto model = makeModel();
    load(*model, mailPicture());
    ASSERT_EQ(model->imageRegions().size(), 1u);
    // The finding is kept in the list but switched off, so the user can still cover it by hand;
    // the pixel below shows it uncovered.
    EXPECT_FALSE(model->imageRegions()[0].isEnabled);
    const QRectF box = model->imageRegions()[0].locus.rect();
    EXPECT_EQ(model->redactedImage()->pixelColor(box.center().toPoint()), QColor(200, 30, 30));
}

TEST_F(WorkspaceImageRoadTest, SessionIdentifierIsKeptWhenGivenAndMadeOnlyBySuccess)
{
    auto model = makeModel();
    const QUuid given = QUuid::createUuid();
    load(*model, mailPicture(), given);
    EXPECT_EQ(model->current().id, given);
    // Loaded without an identifier, the picture gets a new one and does not inherit the one given
    // before, which would file two pictures under the same session.
    load(*model, mailPicture());
    EXPECT_TRUE(model->current().id);
    EXPECT_NE(model->current().id, given);
}

TEST_F(WorkspaceImageRoadTest, RedetectionKeepsDrawnBoxesFirstAndIsOneUndoStep)
{
    auto model = makeModel();
    load(*model, mailPicture());
    const DetectedEntity drawn = manualBox(QRectF(150, 60, 30, 20));
    auto regions = model->imageRegions();
    // Builds a state that redetection has to change visibly: a drawn box in front and the e-mail
    // finding switched off.
    regions[0].isEnabled = false;
    regions.insert(regions.begin(), drawn);
    WorkspaceModelTestAccess::setRegions(*model, regions);

    model->reattemptDetection();
    waitForScan(*model);
    ASSERT_EQ(model->imageRegions().size(), 2u);
    EXPECT_EQ(model->imageRegions()[0].id, drawn.id);
    EXPECT_EQ(model->imageRegions()[1].type, EntityType(EntityType::Kind::email));
    // The scanned finding is replaced by a fresh one, which comes in switched on; the drawn box is
    // carried over with its identifier.
    EXPECT_TRUE(model->imageRegions()[1].isEnabled);
    // One entry from the first scan and one from the redetection.
    EXPECT_EQ(entries().size(), 2u);

    // A single step brings back the whole list as it was, including the switched-off finding, not
    // just one region of it.
    model->undo();
    ASSERT_EQ(model->imageRegions().size(), 2u);
    EXPECT_FALSE(model->imageRegions()[1].isEnabled);
}

TEST_F(WorkspaceImageRoadTest, RedetectionDoesNothingWithoutAnEditablePicture)
{
    auto model = makeModel();
    // No picture is loaded yet, so the request must not start a scan.
    model->reattemptDetection();
    EXPECT_FALSE(model->isProcessing());
    model->importDocument(
        { { mailPicture(), std::nullopt }, { solidPicture(Qt::white), std::nullopt } }, QStringLiteral("Scan"));
    ASSERT_TRUE(waitFor([&] { return !model->pages().empty(); }));
    // Taken after the import has read its pages. The unchanged count below shows that redetection
    // on a document page does not even reach the reader.
    const int readings = m_reader->readings();
    model->reattemptDetection();
    EXPECT_FALSE(model->isProcessing());
    EXPECT_EQ(m_reader->readings(), readings);
}

TEST_F(WorkspaceImageRoadTest, PaddingPixelsAgreesWithTheComposedPicture)
{
    auto model = makeModel();
    load(*model, solidPicture(Qt::white, 1000, 600));
    // The look already has a padding ratio, but without a backdrop there is no margin to apply it
    // to.
    EXPECT_EQ(model->paddingPixels(), 0);
    EXPECT_EQ(model->redactedImage()->size(), QSize(1000, 600));

    const GradientBackdrop backdrop = Backgrounds::presets().at(1);
    model->look().setBackground(backdrop);
    struct Case {
        double ratio;
        int padding;
    };
    // The ratio is applied to the 600-pixel side: 0.08 gives 48 and the picture grows to 1096 by
    // 696. A ratio of 0 still leaves a margin of 1, and 0.0125 gives 7.5, which is rounded up to
    // 8.
    for (const Case& c : { Case { 0.08, 48 }, Case { 0, 1 }, Case { 0.0125, 8 } }) {
        model->look().setPaddingRatio(c.ratio);
        EXPECT_EQ(model->paddingPixels(), c.padding) << c.ratio;
        EXPECT_EQ(model->redactedImage()->size(), QSize(1000 + 2 * c.padding, 600 + 2 * c.padding)) << c.ratio;
    }
    // A ratio the composer refuses frames nothing, and the margin says so.
    model->look().setPaddingRatio(-0.5);
    EXPECT_EQ(model->paddingPixels(), 0);
    EXPECT_EQ(model->redactedImage()->size(), QSize(1000, 600));
}

TEST_F(WorkspaceImageRoadTest, RatiosThatAreNotNumbersAreIgnored)
{
    auto model = makeModel();
    // Values that are not finite are refused by the setters, so the defaults remain. A negative
    // ratio is different: the look accepts it and the composer turns it down.
    model->look().setPaddingRatio(std::numeric_limits<double>::quiet_NaN());
    model->look().setCornerRatio(std::numeric_limits<double>::infinity());
    EXPECT_DOUBLE_EQ(model->look().paddingRatio(), 0.08);
    EXPECT_DOUBLE_EQ(model->look().cornerRatio(), 0.025);
}

TEST_F(WorkspaceImageRoadTest, FramingWithoutBackdropLeavesPixelsButStillWritesTheHistory)
{
    auto model = makeModel();
    load(*model, mailPicture());
    // Runs the history write that the load left pending, so the count taken next grows only
    // through the look changes.
    m_scheduler->advance(std::chrono::milliseconds(300));
    const QImage before = *model->redactedImage();
    const int scheduled = m_scheduler->scheduledCount();
    QSignalSpy style(&model->look(), &PictureLook::redactionStyleChanged);
    model->look().setWindowMockup(true);
    model->look().setCornerRatio(0.3);
    model->look().setRedactionStyle(RedactionStyle::solid);
    EXPECT_EQ(*model->redactedImage(), before);
    // Solid is the style already set, so assigning it again does not announce a change.
    EXPECT_EQ(style.count(), 0);
    // The frame settings do not show without a backdrop but are still part of the session, so a
    // write has to be scheduled even when no pixel differs.
    EXPECT_GT(m_scheduler->scheduledCount(), scheduled);
}

TEST_F(WorkspaceImageRoadTest, TogglingARegionUncoversAndCoversIt)
{
    auto model = makeModel();
    load(*model, mailPicture());
    const DetectedEntity region = model->imageRegions()[0];
    const QPoint centre = region.locus.rect().center().toPoint();
    model->toggleImageRegion(region.id);
    EXPECT_EQ(model->redactedImage()->pixelColor(centre), QColor(200, 30, 30));
    model->toggleImageRegion(region.id);
    EXPECT_EQ(model->redactedImage()->pixelColor(centre), QColor(Qt::black));
    // An identifier that matches no region is ignored, and the existing region keeps its state.
    model->toggleImageRegion(QUuid::createUuid());
    EXPECT_TRUE(model->imageRegions()[0].isEnabled);
}

TEST_F(WorkspaceImageRoadTest, PseudonymiseModeLabelsBoxesWithTheSameTokenAfterAToggle)
{
    auto model = makeModel();
    model->setMode(OutputMode::pseudonymise);
    load(*model, mailPicture());
    const QImage labelled = *model->redactedImage();
    const QUuid id = model->imageRegions()[0].id;
    // Switching the region off and on must give it its former token back. A new number would
    // change the label and with it the picture compared below.
    model->toggleImageRegion(id);
    model->toggleImageRegion(id);
    EXPECT_EQ(*model->redactedImage(), labelled);
    model->setMode(OutputMode::redact);
    // In redact mode the box carries no such label, so the same region is drawn differently.
    EXPECT_NE(*model->redactedImage(), labelled);
}

TEST_F(WorkspaceImageRoadTest, TextTypedOverAPictureStartsAFreshTextSession)
{
    auto model = makeModel();
    load(*model, mailPicture());
    const auto pictureSession = model->current().id;
    typeAndDetect(*model, QStringLiteral("Bob called"));
    EXPECT_FALSE(model->inputImage());
    // A new identifier keeps the text from being filed over the picture's history session.
    EXPECT_NE(model->current().id, pictureSession);
    EXPECT_EQ(model->redactedText(), QStringLiteral("[NAME_1] called"));
}

} // namespace
} // namespace veilbrook::test
