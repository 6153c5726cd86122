/*
 * Checks how several pictures come in at once, either as the pages of one document or as separate
 * images. Pages go through importDocument, which reports its progress through bulkImport, shows
 * the first page and files everything as one history session with one audit entry; importImages
 * shows the first picture and gives each a session of its own. The scripted reader recognises a
 * picture by its top-left pixel, so pages and images must differ in colour there. Scans run in the
 * background, so a test has to wait for bulkImport to become empty before it looks at the result,
 * and delayed history writes need the scheduler moved on.
 */
#include "Support/WorkspaceTestSupport.h"
#include "VeilbrookAppKit/AuditEntry.h"
#include "VeilbrookAppKit/AuditLog.h"
#include "VeilbrookAppKit/HistorySession.h"
#include "VeilbrookKit/DocumentDecoder.h"

#include <QFile>
#include <QSignalSpy>

namespace veilbrook::test {
namespace {

class WorkspaceDocumentTest : public WorkspaceTest {
protected:
    std::vector<AuditEntry> entries() const { return m_audit->log()->entries(); }

    // Three pages told apart by colour; the second reads an e-mail address.
    std::vector<WorkspaceImageItem> threePages()
    {
        std::vector<WorkspaceImageItem> pages;
        for (const QColor& color : { QColor(250, 250, 250), QColor(240, 240, 200), QColor(200, 240, 240) })
            pages.push_back({ solidPicture(color, 300, 400), std::nullopt });
        // The reading is tied to the top-left pixel of page 2. Another picture with the same
        // colour there would get the same address, so the three colours must stay distinct.
        m_reader->script(pages[1].image.pixel(0, 0),
            { textLine(QStringLiteral("mail alice@example.org"), QRectF(20, 40, 200, 24)) });
        return pages;
    }

    // Returns once bulkImport is empty, which happens after success and failure alike, so callers
    // must check the outcome themselves. A failed ASSERT here leaves only this helper; the calling
    // test goes on.
    void open(WorkspaceModel& model, std::vector<WorkspaceImageItem> pages)
    {
        model.importDocument(std::move(pages), QStringLiteral("Discharge letter"));
        ASSERT_TRUE(waitFor([&] { return !model.bulkImport(); }));
        QCoreApplication::processEvents();
    }

    static DetectedEntity manualBox(const QRectF& rect)
    {
        return DetectedEntity::make(EntityType::other(QStringLiteral("REGION")), QStringLiteral("manual"), 1,
            DetectionSource::manual, Locus::region(rect), Disposition::redact);
    }
};

TEST_F(WorkspaceDocumentTest, OpensOnItsFirstPageAsOneSessionWithOneRedactEntry)
{
    auto model = makeModel();
    // Set beforehand so that the checks below can show that opening a document drops both the
    // backdrop and the window frame.
    model->look().setBackground(Backgrounds::presets().at(1));
    model->look().setWindowMockup(true);
    std::vector<std::optional<std::pair<int, int>>> progress;
    // Connected before the import so that the opening 0 of 3 is caught. Three pages give five
    // changes: 0, 1, 2 and 3 of 3, then empty.
    QObject::connect(model.get(), &WorkspaceModel::bulkImportChanged, [&] { progress.push_back(model->bulkImport()); });
    open(*model, threePages());

    using P = std::optional<std::pair<int, int>>;
    EXPECT_EQ(progress, (std::vector<P> { P({ 0, 3 }), P({ 1, 3 }), P({ 2, 3 }), P({ 3, 3 }), std::nullopt }));
    ASSERT_EQ(model->pages().size(), 3u);
    EXPECT_EQ(model->currentPageIndex(), 0);
    EXPECT_TRUE(model->hasOutput());
    EXPECT_TRUE(model->look().background().isNone());
    EXPECT_FALSE(model->look().windowMockup());
    EXPECT_EQ(model->current().id, model->documentGroupID());
    EXPECT_EQ(model->current().name, QStringLiteral("Discharge letter"));
    EXPECT_TRUE(model->inputText().isEmpty());
    // One entry stands for the whole document, not one for each page.
    ASSERT_EQ(entries().size(), 1u);
    EXPECT_EQ(entries()[0].inputType(), QStringLiteral("document"));
    EXPECT_EQ(entries()[0].action(), QStringLiteral("redact"));

    ASSERT_EQ(m_history->sessions().size(), 1u);
    const HistorySession& entry = m_history->sessions().front();
    EXPECT_EQ(entry.subtitle, QStringLiteral("3 pages"));
    ASSERT_TRUE(entry.pages);
    ASSERT_EQ(entry.pages->size(), 3u);
    EXPECT_EQ(entry.pages->at(1).name, QStringLiteral("Discharge letter"));
    // The address on page 2 is covered in the page written.
    const QRectF box = model->pages()[1].regions.at(0).locus.rect();
    EXPECT_EQ(entry.pages->at(1).image.pixelColor(box.center().toPoint()), QColor(Qt::black));
}

TEST_F(WorkspaceDocumentTest, PageSwitchesKeepEachPagesBoxesAndStartUndoAfresh)
{
    auto model = makeModel();
    open(*model, threePages());
    model->goToPage(1);
    ASSERT_EQ(model->imageRegions().size(), 1u);
    auto regions = model->imageRegions();
    regions.push_back(manualBox(QRectF(10, 300, 50, 40)));
    // Puts the drawn box in directly; the toggle that follows is an edit through the model and
    // leaves an undo step.
    WorkspaceModelTestAccess::setRegions(*model, regions);
    model->toggleImageRegion(regions[0].id);
    EXPECT_TRUE(WorkspaceModelTestAccess::canUndo(*model));

    model->goToPage(0);
    EXPECT_TRUE(model->imageRegions().empty());
    // Undo steps hold one page's regions. If they outlived the switch, undoing here would put
    // boxes of page 2 on page 1.
    EXPECT_FALSE(WorkspaceModelTestAccess::canUndo(*model));
    model->goToPage(1);
    ASSERT_EQ(model->imageRegions().size(), 2u);
    EXPECT_FALSE(model->imageRegions()[0].isEnabled);
    EXPECT_EQ(model->imageRegions()[1].source, DetectionSource::manual);
    // The point lies inside the drawn box, which spans x 10 to 60 and y 300 to 340, so the page's
    // pixels were restored along with its list of regions.
    EXPECT_EQ(model->redactedImage()->pixelColor(30, 320), QColor(Qt::black));
}

TEST_F(WorkspaceDocumentTest, GoingNowhereChangesNothing)
{
    auto model = makeModel();
    open(*model, threePages());
    model->goToPage(1);
    model->toggleImageRegion(model->imageRegions()[0].id);
    QSignalSpy pages(model.get(), &WorkspaceModel::pagesChanged);
    // With three pages the valid indexes are 0 to 2: 1 is the page already shown, -1 and 3 lie
    // just outside, and 99 far outside.
    for (int index : { 1, -1, 3, 99 })
        model->goToPage(index);
    EXPECT_EQ(model->currentPageIndex(), 1);
    EXPECT_EQ(pages.count(), 0);
    // A real switch would have emptied the undo stack, so the surviving step shows that not even a
    // reload of the same page took place.
    EXPECT_TRUE(WorkspaceModelTestAccess::canUndo(*model));
}

TEST_F(WorkspaceDocumentTest, AFailingPageKeepsWhatWasShownAndReportsTheFailure)
{
    auto model = makeModel();
    typeAndDetect(*model, QStringLiteral("Bob called"));
    auto pages = threePages();
    // The last page fails after two good ones, so a document that is only partly read must be
    // thrown away as a whole.
    m_reader->failOn(pages[2].image.pixel(0, 0));
    QSignalSpy failed(model.get(), &WorkspaceModel::documentImportFailed);
    open(*model, std::move(pages));
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed.at(0).at(0).toString(), QString::fromUtf8(WorkspaceModel::documentImportFailure));
    // The text still shown keeps its output.
    EXPECT_FALSE(model->detectionError());
    EXPECT_TRUE(model->hasOutput());
    EXPECT_TRUE(model->pages().empty());
    EXPECT_FALSE(model->bulkImport());
    EXPECT_EQ(model->inputText(), QStringLiteral("Bob called"));
    EXPECT_TRUE(entries().empty());
}

TEST_F(WorkspaceDocumentTest, PDFHoldsEveryPageWithItsBoxes)
{
    auto model = makeModel();
    open(*model, threePages());
    const auto pdf = model->redactedDocumentPDF();
    ASSERT_TRUE(pdf);
    // Written to disk and read back with the application's own decoder, so the check covers the
    // pages as they are really stored in the PDF.
    const QString path = m_root.filePath(QStringLiteral("out.pdf"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(*pdf);
    file.close();
    const auto read = DocumentDecoder::PdfPages::open(path);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->count(), 3);
    // Page indexes start at 0, so this is the second page. The box's centre is used unscaled
    // below, which relies on a render at 1.0 having the picture's own pixel size.
    const QImage second = read->render(1, 1.0);
    const QRectF box = model->pages()[1].regions.at(0).locus.rect();
    EXPECT_EQ(second.pixelColor(box.center().toPoint()), QColor(Qt::black));
}

TEST_F(WorkspaceDocumentTest, APictureOrClearLeavesTheDocument)
{
    auto model = makeModel();
    open(*model, threePages());
    // Leaves index 0 first; otherwise the reset of currentPageIndex would not show.
    model->goToPage(2);
    model->setImage(solidPicture(Qt::white));
    // Checked without waiting for the new picture's scan: the pages go as soon as setImage is
    // called.
    EXPECT_TRUE(model->pages().empty());
    EXPECT_EQ(model->currentPageIndex(), 0);
    EXPECT_FALSE(model->current().name);

    open(*model, threePages());
    model->clear();
    EXPECT_TRUE(model->pages().empty());
    EXPECT_FALSE(model->inputImage());
}

TEST_F(WorkspaceDocumentTest, AnEmptyPageListChangesNothing)
{
    auto model = makeModel();
    QSignalSpy progress(model.get(), &WorkspaceModel::bulkImportChanged);
    model->importDocument({}, QStringLiteral("Nothing"));
    // Not even a "0 of 0" is announced, so a progress display has nothing to open or close.
    EXPECT_EQ(progress.count(), 0);
    EXPECT_TRUE(model->pages().empty());
}

TEST_F(WorkspaceDocumentTest, ImagesAfterTheFirstBecomeHistorySessionsOfTheirOwn)
{
    auto model = makeModel();
    std::vector<WorkspaceImageItem> images;
    // Red values of 100, 101 and 102 are enough to keep the pictures apart for the reader.
    for (int i = 0; i < 3; ++i)
        images.push_back({ solidPicture(QColor(100 + i, 50, 50)), QStringLiteral("Shot %1").arg(i + 1) });
    m_reader->script(
        images[2].image.pixel(0, 0), { textLine(QStringLiteral("alice@example.org"), QRectF(10, 10, 150, 20)) });
    std::vector<std::optional<std::pair<int, int>>> progress;
    QObject::connect(model.get(), &WorkspaceModel::bulkImportChanged, [&] { progress.push_back(model->bulkImport()); });
    model->importImages(std::move(images));
    // Both conditions are needed, because the shown picture's own scan is tracked by isProcessing
    // and the import as a whole by bulkImport.
    ASSERT_TRUE(waitFor([&] { return !model->bulkImport() && !model->isProcessing(); }));
    // History is written after a delay; without this step the sessions counted below might still
    // be pending.
    m_scheduler->advance(std::chrono::milliseconds(300));

    using P = std::optional<std::pair<int, int>>;
    EXPECT_EQ(progress, (std::vector<P> { P({ 0, 3 }), P({ 1, 3 }), P({ 2, 3 }), P({ 3, 3 }), std::nullopt }));
    EXPECT_EQ(model->current().name, QStringLiteral("Shot 1"));
    ASSERT_EQ(m_history->sessions().size(), 3u);
    QStringList subtitles;
    for (const auto& session : m_history->sessions())
        subtitles << session.name.value_or(QString()) + QStringLiteral(": ") + session.subtitle;
    // Sorted because the order in which the sessions were filed is not what is checked here.
    subtitles.sort();
    EXPECT_EQ(subtitles,
        (QStringList { QStringLiteral("Shot 1: 0 redacted"), QStringLiteral("Shot 2: 0 redacted"),
            QStringLiteral("Shot 3: 1 redacted") }));
    // Only the picture shown is audited.
    EXPECT_EQ(entries().size(), 1u);
}

} // namespace
} // namespace veilbrook::test
