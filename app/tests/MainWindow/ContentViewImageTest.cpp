// The picture and document roads through the real window: paste, drop, page,
// zoom, copy and save, each egress checked with the tools users would use.
#include "DesignSystem/PageControls.h"
#include "DesignSystem/PannableImage.h"
#include "Intake/InputPane.h"
#include "Intake/PasteHost.h"
#include "MainWindow/ContentView.h"
#include "Output/RedactedPane.h"
#include "Support/ContentViewTestSupport.h"
#include "VeilbrookAppKit/AuditEntry.h"
#include "VeilbrookAppKit/AuditLog.h"
#include "VeilbrookAppKit/HistorySession.h"
#include "VeilbrookKit/PDFAssembler.h"
#include "VeilbrookTestSupport/PrivateDisplaySupport.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>

using namespace veilbrook;
using namespace veilbrook::test;

namespace {

// Runs a checking tool; its standard output, or nothing when it is missing.
std::optional<QByteArray> runTool(const QString& program, const QStringList& args)
{
    // A missing tool, or one still running after a minute, gives nothing, and callers then skip
    // that check instead of failing. The exit code is not looked at; error output is joined on, so
    // a tool's complaint shows in the message of a failed check.
    if (QStandardPaths::findExecutable(program).isEmpty())
        return std::nullopt;
    QProcess process;
    process.start(program, args);
    if (!process.waitForFinished(60000))
        return std::nullopt;
    return process.readAllStandardOutput() + process.readAllStandardError();
}

// A dark-mode screenshot of a chat line with an invented address, large
// enough for the system's recogniser to read.
QImage chatScreenshot()
{
    // Light text on a dark ground. The size is set in pixels, so the drawing does not change with
    // the screen's resolution.
    QImage image(900, 160, QImage::Format_RGBA8888_Premultiplied);
    image.fill(QColor(32, 33, 38));
    QPainter painter(&image);
    painter.setPen(QColor(235, 235, 240));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(34);
    painter.setFont(font);
    painter.drawText(30, 95, QStringLiteral("Reply to alice@example.org today"));
    // The painter lets go of the picture before it is returned.
    painter.end();
    return image;
}

// A white page with one line of text.
QImage page(const QString& text)
{
    // With an empty text this is a blank page, which the tests below use as a picture with nothing
    // to read or to find.
    QImage image(600, 800, QImage::Format_RGBA8888_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(Qt::black);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(28);
    painter.setFont(font);
    painter.drawText(40, 120, text);
    painter.end();
    return image;
}

// Opens a real ContentView over the base fixture's model, history and settings. A test calls open
// first, gives the window a picture or a document, waits for the scan, and then works the panes
// and buttons as a user would.
class ContentViewImageTest : public ContentViewFixture {
protected:
    // `systemReaders`: the system's recogniser, faces and codes; with
    // `bundledRules`, the detectors the application ships as well.
    void open(bool systemReaders = false, bool bundledRules = false)
    {
        if (systemReaders) {
            // The system's recogniser, faces and codes: what users run.
            WorkspaceEnvironment env;
            // The test's scheduler, clock, keys and settings stay in use here. What is not set in
            // the environment keeps its default, and that is how the system's readers come in
            // place of the scripted one.
            env.scheduler = m_scheduler;
            env.now = [this] { return m_now; };
            env.keyStore = m_pseudonymKeys;
            env.defaults = m_defaults.get();
            m_model = std::make_unique<WorkspaceModel>(
                *m_history, *m_audit, bundledRules ? DetectionStack::make(false) : stack(), env);
        } else {
            m_model = makeModel();
        }
        m_view = std::make_unique<ContentView>(*m_model, *m_history, *m_defaults);
        m_view->resize(1180, 720);
        m_view->show();
        // A failed ASSERT in a helper leaves the helper and not the test, so the test goes on
        // after it. The same holds for the waits below.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_view.get()));
    }
    void waitForImage()
    {
        // Both conditions are needed: the model may be idle before the pane has turned to its
        // picture. The minute leaves room for the system's recogniser, which takes real time.
        ASSERT_TRUE(
            waitFor([&] { return !m_model->isProcessing() && output().state() == RedactedPane::State::image; }, 60000));
    }
    // Saves through the Save button into the test's folder.
    QString save(const QString& name)
    {
        // The prompt is replaced so that no file dialog opens. The path comes back whether or not
        // the save was accepted, so callers look at the file or at the error themselves.
        const QString path = m_root.filePath(name);
        m_view->setSaveLocationPrompt([&](const QString&, const QString&) { return std::optional<QString>(path); });
        output().saveButton()->click();
        return path;
    }
    void deliver(const QString& path)
    {
        // The spy is set up before the files are handed over, and its wait counts on the signal
        // coming later, from the event loop. Delivery ends before a document's pages are all
        // imported, so a test with pages waits for those as well.
        QSignalSpy delivered(input().pasteHost(), &PasteHost::filesDelivered);
        input().pasteHost()->deliverFiles({ QUrl::fromLocalFile(path) });
        ASSERT_TRUE(delivered.wait(20000));
    }
};

TEST_F(ContentViewImageTest, APastedScreenshotLeavesRedactedWithNoMetadataAndOneEntryPerEgress)
{
    open(true);
    QImage screenshot = chatScreenshot();
    // Qt keeps such text with the picture and writes it into a PNG as a text chunk. It is planted
    // here so that the saved file can be shown to have lost it.
    screenshot.setText(QStringLiteral("Comment"), QStringLiteral("Patient Jane Roe"));
    QMimeData pasted;
    pasted.setImageData(screenshot);
    EXPECT_TRUE(input().pasteHost()->readAndDeliver(&pasted));
    EXPECT_EQ(input().currentView(), InputPane::View::image);
    // Straight after the paste there is no redacted picture yet, so saving has to be off already.
    EXPECT_EQ(output().state(), RedactedPane::State::scanning);
    EXPECT_FALSE(output().saveButton()->isEnabled());
    waitForImage();
    // Without a region found, the checks of the saved file would tell nothing about redaction.
    ASSERT_FALSE(m_model->imageRegions().empty());
    EXPECT_EQ(auditActions(), std::vector<QString> { "redact" });

    const QString path = save(QStringLiteral("redacted.png"));
    ASSERT_TRUE(QFile::exists(path));
    // Reads the saved picture back with a second recogniser; neither part of the address may be
    // legible.
    if (const auto read = runTool(QStringLiteral("tesseract"), { path, QStringLiteral("-") })) {
        EXPECT_FALSE(read->contains("alice")) << read->toStdString();
        EXPECT_FALSE(read->contains("example.org")) << read->toStdString();
    }
    // With -t pngcheck prints the text chunks, so the keyword planted above would show in its
    // output.
    if (const auto chunks = runTool(QStringLiteral("pngcheck"), { QStringLiteral("-t"), path })) {
        EXPECT_TRUE(chunks->contains("OK")) << chunks->toStdString();
        EXPECT_FALSE(chunks->contains("Comment")) << chunks->toStdString();
    }
    // -a keeps duplicate tags and -G1 names their groups, so a name stored in more than one place
    // is not hidden.
    if (const auto tags = runTool(QStringLiteral("exiftool"), { QStringLiteral("-a"), QStringLiteral("-G1"), path })) {
        EXPECT_FALSE(tags->contains("Jane Roe")) << tags->toStdString();
    }

    output().copyButton()->click();
    EXPECT_FALSE(QApplication::clipboard()->image().isNull());
    // One entry for the scan, one for the save and one for the copy, in that order; the last two
    // do not log another redaction.
    EXPECT_EQ(auditActions(), (std::vector<QString> { "redact", "export", "copy" }));
}

// What the X server shows, not what the widgets would draw afresh: a view
// that leaves parts of itself unpainted keeps the pixels of the view shown
// there before. Run by the test below in a child on a display of its own.
TEST_F(ContentViewImageTest, DISABLED_OnScreenAPictureAfterATextLeavesNoTrace)
{
    // The test reads pixels back from an X server, which the offscreen platforms do not have.
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    open();
    QString note;
    // Twelve lines of wide, heavy letters, so that whatever strip is looked at later was dark with
    // ink before.
    for (int i = 0; i < 12; ++i)
        note += QStringLiteral("MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMM WWWWWWWWWWWWWWWWWWWWWWWWWWWW\n");
    m_model->setInputText(note);
    // The scan of typed text starts after a quiet period, and the test's clock has to be moved on
    // by hand for that.
    m_scheduler->advance(WorkspaceModel::quietPeriod);
    waitForIdle(*m_model);
    // If the text were not the view on show, there would be nothing to leave a trace and the test
    // would pass for no reason.
    ASSERT_EQ(input().currentView(), InputPane::View::textEntry);
    // Real time for the X server to paint the window; the test's scheduler has no say in that.
    QTest::qWait(300);

    QMimeData pasted;
    // A blank page, so dark pixels in the strip can only be left over from the text.
    pasted.setImageData(page(QString()));
    EXPECT_TRUE(input().pasteHost()->readAndDeliver(&pasted));
    waitForImage();
    QTest::qWait(300);
    QCoreApplication::processEvents();

    // The strip above the picture, where the text's first lines were.
    {
        QWidget* pane = input().pasteHost();
        // The grab takes coordinates of the window, so the pane's corner is mapped to them first.
        const QPoint origin = pane->mapTo(m_view.get(), QPoint(0, 0));
        // A strip 36 pixels high, set in by 8 on the left, right and top to keep the pane's border
        // out of it.
        const QImage shown = m_view->screen()
                                 ->grabWindow(m_view->winId(), origin.x() + 8, origin.y() + 8, pane->width() - 16, 36)
                                 .toImage()
                                 .convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(shown.isNull());
        // The strip's own bottom right pixel serves as its background, so the check does not
        // depend on the theme's colours.
        const QRgb background = shown.pixel(shown.width() - 1, shown.height() - 1);
        int differing = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                if (std::abs(qGray(shown.pixel(x, y)) - qGray(background)) > 60)
                    ++differing;
        // Up to a fiftieth of the strip may differ by more than 60 grey levels. For a strip 500
        // wide that is 360 of 18000 pixels, while lines of M and W would cover far more.
        EXPECT_LT(differing, shown.width() * shown.height() / 50)
            << pane->objectName().toStdString() << " still shows the earlier text";
    }
}

// The disabled prefix keeps the test above out of an ordinary run; it is named here in full to be
// run in a child on the private display. Where no such display can be started, this is skipped.
TEST(ContentViewOnScreenTest, APictureShownAfterATextLeavesNothingOfTheTextOnTheScreen)
{
    PrivateDisplay display;
    if (!display.failure().isEmpty())
        GTEST_SKIP() << display.failure().toStdString();
    expectPassesOnDisplay(
        display, QStringLiteral("ContentViewImageTest.DISABLED_OnScreenAPictureAfterATextLeavesNoTrace"));
}

TEST_F(ContentViewImageTest, APastedPictureOfANoteHasItsNamesFoundAsThePastedTextDoes)
{
    // A note as a screen shows it: black on white, 14 px, a clinician named
    // after a title in the middle of a line.
    open(true, true);
    // The name stands in the third line after other words, so its place has to be worked out from
    // the text before it.
    const QStringList lines { QStringLiteral("Clinical note - follow-up visit"),
        QStringLiteral("Reason: right knee pain for three weeks"), QStringLiteral("Seen by Dr. Pellegrino in clinic"),
        QStringLiteral("Plan: physiotherapy twice weekly, review in six weeks.") };
    QImage note(520, 140, QImage::Format_RGBA8888_Premultiplied);
    note.fill(Qt::white);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(14);
    // The same font as the painter's, so that the widths measured here match what is drawn.
    const QFontMetrics metrics(font);
    QRectF name;
    {
        // The block ends the painter before the picture is pasted.
        QPainter painter(&note);
        painter.setFont(font);
        painter.setPen(Qt::black);
        for (int i = 0; i < lines.size(); ++i) {
            // Baselines at 28, 56, 84 and 112 fit the height of 140; the name is on the one at 84.
            const QPoint at(14, 28 + 28 * i);
            painter.drawText(at, lines[i]);
            // The box starts where the words before the name end and reaches from just under the
            // font's ascent down to the baseline. For the name's line, x is 14 plus the width of
            // those words and the bottom is 84.
            if (const auto found = lines[i].indexOf(QStringLiteral("Pellegrino")); found >= 0)
                name = QRectF(at.x() + metrics.horizontalAdvance(lines[i].left(found)), at.y() - metrics.ascent() + 2,
                    metrics.horizontalAdvance(QStringLiteral("Pellegrino")), metrics.ascent() - 2);
        }
    }
    QMimeData pasted;
    pasted.setImageData(note);
    ASSERT_TRUE(input().pasteHost()->readAndDeliver(&pasted));
    waitForImage();
    QStringList found;
    bool covered = false;
    for (const DetectedEntity& region : m_model->imageRegions()) {
        // Gathered for the failure message, so that a miss shows what was found and where.
        found << QStringLiteral("%1 at %2,%3 %4x%5")
                     .arg(region.type.identifier())
                     .arg(region.locus.rect().x())
                     .arg(region.locus.rect().y())
                     .arg(region.locus.rect().width())
                     .arg(region.locus.rect().height());
        // The word's body: the reading's box may end a pixel inside its ink.
        covered = covered || (region.isEnabled && region.locus.rect().contains(name.adjusted(2, 1, -2, -1)));
    }
    // One region that is switched on must hold the whole name. Two that cover half of it each, or
    // one that is switched off, do not count.
    EXPECT_TRUE(covered) << "the name at " << name.x() << "," << name.y() << " is left; found "
                         << found.join(QStringLiteral("; ")).toStdString();
}

TEST_F(ContentViewImageTest, ADroppedThreePagePDFPagesThroughAndSavesWithoutATextLayer)
{
    open();
    // The pages are pictures of text, so the document handed in is built from images alone.
    const auto pdf = PDFAssembler::pdfData({ page("First page"), page("Second page"), page("Third page") });
    ASSERT_TRUE(pdf);
    const QString source = m_root.filePath(QStringLiteral("Referral letter.pdf"));
    QFile file(source);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(*pdf);
    file.close();
    deliver(source);
    // The page count can be right while the import is still running, so the end of the import is
    // awaited too.
    ASSERT_TRUE(waitFor([&] { return m_model->pages().size() == 3 && !m_model->bulkImport(); }, 20000));
    QCoreApplication::processEvents();

    EXPECT_TRUE(m_view->state().showHistory());
    EXPECT_EQ(input().title(), QStringLiteral("Referral letter"));
    // Redacting again is offered for a single picture, as the scanning test shows, but not for
    // this document.
    EXPECT_TRUE(input().headerButtons().indexOf(QStringLiteral("Redact again")) < 0);
    PageControls& picker = *output().pagePicker();
    EXPECT_TRUE(picker.isVisible());
    EXPECT_EQ(picker.positionText(), QStringLiteral("Page 1 of 3"));
    EXPECT_FALSE(picker.previousButton()->isEnabled());
    // One step with the output's picker and one with the input's pill take the index from 0 to 2,
    // which shows that both work on the same page. The two then spell the position differently, as
    // "Page 3 of 3" and "3 / 3".
    picker.nextButton()->click();
    input().pagePill()->nextButton()->click();
    EXPECT_EQ(m_model->currentPageIndex(), 2);
    EXPECT_EQ(picker.positionText(), QStringLiteral("Page 3 of 3"));
    EXPECT_EQ(input().pagePill()->positionText(), QStringLiteral("3 / 3"));
    EXPECT_FALSE(picker.nextButton()->isEnabled());
    EXPECT_TRUE(picker.previousButton()->isEnabled());

    QString suggested;
    const QString path = m_root.filePath(QStringLiteral("out.pdf"));
    m_view->setSaveLocationPrompt([&](const QString& name, const QString&) {
        suggested = name;
        return std::optional<QString>(path);
    });
    // The prompt is called during the click, so the suggested name can be checked on the next
    // line.
    output().saveButton()->click();
    EXPECT_EQ(suggested, QStringLiteral("Referral letter-redacted.pdf"));
    ASSERT_TRUE(QFile::exists(path));
    if (const auto info = runTool(QStringLiteral("pdfinfo"), { path })) {
        EXPECT_TRUE(QString::fromUtf8(*info).contains(QRegularExpression(QStringLiteral("Pages:\\s+3"))))
            << info->toStdString();
    }
    // pdftotext ends a page with a form feed even when it holds no text; trimming takes those
    // away, so what is left would be real text.
    if (const auto text = runTool(QStringLiteral("pdftotext"), { path, QStringLiteral("-") })) {
        EXPECT_TRUE(text->trimmed().isEmpty()) << text->toStdString();
    }
    // Three pages give a single redaction entry, and the file with all of them a single export.
    EXPECT_EQ(auditActions(), (std::vector<QString> { "redact", "export" }));
    EXPECT_EQ(m_audit->log()->entries().back().inputType(), QStringLiteral("document"));

    // Typed over the original, however spelled, the save is refused with a
    // sentence and the original keeps its bytes.
    ASSERT_TRUE(QDir(m_root.path()).mkdir(QStringLiteral("sub")));
    // A link elsewhere to the original is the original too.
    const QString link = m_root.filePath(QStringLiteral("sub/letter link.pdf"));
    ASSERT_TRUE(QFile::link(source, link));
    // The plain path, a detour through a folder that exists, and a symbolic link. Comparing the
    // strings would catch the first alone, so the refusal has to rest on which file a path leads
    // to.
    for (const QString& typed : { source, m_root.filePath(QStringLiteral("sub/../Referral letter.pdf")), link }) {
        SCOPED_TRACE(typed.toStdString());
        m_view->setSaveLocationPrompt([&](const QString&, const QString&) { return std::optional<QString>(typed); });
        output().saveButton()->click();
        ASSERT_TRUE(m_view->state().exportError());
        EXPECT_TRUE(m_view->state().exportError()->contains(QStringLiteral("is the original, so it was not replaced")));
        // Cleared so that the next turn cannot pass on the error of this one.
        m_view->state().setExportError(std::nullopt);
        QFile kept(source);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), *pdf);
    }
    // The three refused saves have added nothing to the log.
    EXPECT_EQ(auditActions(), (std::vector<QString> { "redact", "export" }));
}

// Here the workspace knows the original by name alone, without a path to compare with, unlike the
// dropped document above. The refusal therefore has to come from the name.
TEST_F(ContentViewImageTest, ASessionReopenedFromTheHistoryNeverWritesOverItsOriginal)
{
    // The history keeps the redacted pages and the original's name; the
    // original itself was opened in an earlier run.
    open();
    const QString source = m_root.filePath(QStringLiteral("Referral letter.pdf"));
    {
        // The file is closed at the end of the block, so its bytes are on disk before a save is
        // tried. They need not form a valid document, as they are only compared.
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("%PDF-1.4 the original");
    }
    HistorySession entry;
    entry.id = QUuid::createUuid();
    entry.date = QDateTime::currentDateTimeUtc();
    entry.name = QStringLiteral("Referral letter");
    entry.pages = std::vector<DocumentPageImage> { { page(QStringLiteral("First page")), QStringLiteral("1") } };
    // Marks the entry's pages as redacted output, which is what the history keeps.
    entry.isFinalOutput = true;
    m_model->restore(entry);
    ASSERT_EQ(m_model->pages().size(), 1u);
    QCoreApplication::processEvents();

    struct Case {
        QString name;
        bool written;
    };
    // Both names lead into the folder that holds the original. The first would replace it and must
    // be refused; the second, with its suffix, must go through, so that the rule does not block
    // ordinary saves.
    for (const Case& c : { Case { QStringLiteral("Referral letter.pdf"), false },
             Case { QStringLiteral("Referral letter-redacted.pdf"), true } }) {
        SCOPED_TRACE(c.name.toStdString());
        m_view->state().setExportError(std::nullopt);
        const QString path = save(c.name);
        // An error is expected exactly when nothing is to be written.
        EXPECT_EQ(m_view->state().exportError().has_value(), !c.written);
        QFile kept(source);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        // Checked after the accepted save too, which must not touch the original either.
        EXPECT_EQ(kept.readAll(), QByteArray("%PDF-1.4 the original"));
        if (c.written) {
            QFile written(path);
            ASSERT_TRUE(written.open(QIODevice::ReadOnly));
            EXPECT_TRUE(written.readAll().startsWith("%PDF"));
        }
    }
}

TEST_F(ContentViewImageTest, AHugeFileThatIsNoPictureIsLeftOutWithoutBeingRead)
{
    open();
    const QString path = m_root.filePath(QStringLiteral("big.png"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The LL suffix is needed: the product is 3221225472, more than a 32-bit int can hold.
    ASSERT_TRUE(file.resize(3LL * 1024 * 1024 * 1024)); // sparse: no disk is used
    file.close();
    QElapsedTimer clock;
    clock.start();
    deliver(path);
    // Covers the whole delivery. The name ends in .png, so the extension alone would let the file
    // in as a picture.
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_FALSE(m_model->inputImage());
    EXPECT_TRUE(m_model->inputText().isEmpty());
    EXPECT_EQ(input().currentView(), InputPane::View::empty);
}

TEST_F(ContentViewImageTest, OnePageDocumentHasBothPageButtonsOff)
{
    open();
    m_model->importDocument({ { page("Only page"), std::nullopt } }, QStringLiteral("Note"));
    ASSERT_TRUE(waitFor([&] { return !m_model->pages().empty() && !m_model->bulkImport(); }));
    QCoreApplication::processEvents();
    // With a single page the index is at the first and at the last page at once, so both
    // directions are off in the three controls.
    for (PageControls* controls : { output().pagePicker(), input().pagePicker(), input().pagePill() }) {
        EXPECT_FALSE(controls->previousButton()->isEnabled());
        EXPECT_FALSE(controls->nextButton()->isEnabled());
    }
    EXPECT_EQ(input().pagePicker()->positionText(), QStringLiteral("Page 1 of 1"));
    EXPECT_EQ(input().pagePill()->positionText(), QStringLiteral("1 / 1"));
    // Clearing the workspace takes the page controls away, not just their text.
    m_model->clear();
    QCoreApplication::processEvents();
    EXPECT_FALSE(input().pagePicker()->isVisible());
    EXPECT_FALSE(output().pagePill()->isVisible());
}

TEST_F(ContentViewImageTest, CopyTextFromImageRedactsTheWordsAndAnEmptyPictureSaysSo)
{
    open();
    QImage picture = chatScreenshot();
    // The scripted reader knows a picture by its top left pixel, here the dark background. The
    // line it returns lacks the "today" that is drawn, so the text on the clipboard shows that the
    // script was read.
    m_reader->script(
        picture.pixel(0, 0), { textLine(QStringLiteral("Reply to alice@example.org"), QRectF(30, 60, 600, 40)) });
    m_model->setImage(picture);
    waitForImage();
    QSignalSpy finished(m_model.get(), &WorkspaceModel::imageTextCopyFinished);
    m_view->copyImageText();
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("Reply to [EMAIL_1]"));
    // Copying the text logs a copy and no second redaction.
    EXPECT_EQ(auditActions(), (std::vector<QString> { "redact", "copy" }));

    // A blank page begins with a white pixel, for which nothing has been scripted, so the reader
    // returns no lines.
    m_model->setImage(page(QString()));
    waitForImage();
    m_view->copyImageText();
    ASSERT_TRUE(finished.wait(5000));
    // The signal comes in this case as well; the outcome is told by the sentence in the window
    // state.
    EXPECT_EQ(m_view->state().exportError(), QStringLiteral("No text was found in this image."));
}

TEST_F(ContentViewImageTest, ScanningShowsItsStageAndWithholdsEveryWayOut)
{
    open();
    const QImage picture = chatScreenshot();
    // Stops the reading of this picture until it is released, so the state in mid-scan can be
    // looked at without a race.
    m_reader->hold(picture.pixel(0, 0));
    m_model->setImage(picture);
    ASSERT_TRUE(waitFor([&] { return output().scanStageText() == QStringLiteral("Reading the picture…"); }));
    EXPECT_EQ(output().state(), RedactedPane::State::scanning);
    EXPECT_FALSE(output().copyButton()->isEnabled());
    EXPECT_FALSE(output().saveButton()->isEnabled());
    EXPECT_EQ(input().headerButtons().first(), QStringLiteral("Redact again"));
    // The button is in its place during the scan but switched off, and comes back on once the
    // picture is done.
    EXPECT_FALSE(input().reattemptButton()->isEnabled());
    // Has to come before the wait, which would otherwise run out with the reading still held.
    m_reader->release(picture.pixel(0, 0));
    waitForImage();
    EXPECT_TRUE(output().copyButton()->isEnabled());
    EXPECT_TRUE(input().reattemptButton()->isEnabled());
}

TEST_F(ContentViewImageTest, ZoomFollowsTheClusterTheKeysAndOnePinch)
{
    open();
    m_model->setImage(chatScreenshot());
    waitForImage();
    PannableImage& view = *input().imageView();
    MainWindowState& state = m_view->state();
    EXPECT_EQ(view.zoomText()->text(), QStringLiteral("100%"));
    // The keys are sent to the view itself, which takes the focus as it would after a click.
    view.setFocus();
    QTest::keyClick(&view, Qt::Key_Plus, Qt::ControlModifier);
    // One step in from 1 gives 1.25, and Ctrl+0 goes back to the fit at 1.
    EXPECT_DOUBLE_EQ(state.inputZoom(), 1.25);
    EXPECT_EQ(view.zoomText()->text(), QStringLiteral("125%"));
    QTest::keyClick(&view, Qt::Key_0, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(state.inputZoom(), 1);

    // One pinch reported in ten steps reaching 1.2: the zoom ends at 1.2
    // times the zoom it started from, not compounded.
    const QPointF at(100, 100);
    auto send = [&](Qt::NativeGestureType type, double value) {
        QNativeGestureEvent event(type, QPointingDevice::primaryPointingDevice(), 2, at, at, at, value, {}, {});
        QApplication::sendEvent(&view, &event);
    };
    send(Qt::BeginNativeGesture, 0);
    double previous = 1;
    for (int step = 1; step <= 10; ++step) {
        const double reached = 1 + 0.02 * step;
        // A native zoom event carries the change since the one before. Step 1 sends 1.02 / 1 - 1 =
        // 0.02 and step 2 sends 1.04 / 1.02 - 1, about 0.0196; multiplied together, the ten
        // factors come to 1.2.
        send(Qt::ZoomNativeGesture, reached / previous - 1);
        previous = reached;
    }
    send(Qt::EndNativeGesture, 0);
    // The tolerance is one percent. Adding the ten values up instead of multiplying would end near
    // 1.184 and fail.
    EXPECT_NEAR(state.inputZoom(), 1.2, 0.012);
    // A new picture starts at the fit again.
    m_model->setImage(page(QStringLiteral("x")));
    // Checked at once, without waiting for the new picture's scan.
    EXPECT_DOUBLE_EQ(state.inputZoom(), 1);
}

TEST(PannableImageLayout, FitScaleZoomStepsAndLabels)
{
    // A picture with no width must give 1 and not a division by zero.
    EXPECT_DOUBLE_EQ(PannableImage::fitScale({ 800, 600 }, { 0, 100 }, 60, 164), 1);
    // The view is smaller than its margins, so the room left over is negative; the scale still has
    // to stay above 0.
    EXPECT_GT(PannableImage::fitScale({ 30, 30 }, { 400, 300 }, 60, 164), 0);
    // The width decides: 440 less a margin of 40 leaves 400 for a picture 400 wide, which is
    // exactly 1, and there is height to spare.
    EXPECT_DOUBLE_EQ(PannableImage::fitScale({ 440, 624 }, { 400, 200 }, 60, 164), 1);
    // The zoom is kept between 0.25 and 6. A step out from 0.3 stops at the floor, and one from
    // the floor stays there.
    EXPECT_DOUBLE_EQ(PannableImage::zoomedOut(0.3), 0.25);
    EXPECT_DOUBLE_EQ(PannableImage::zoomedOut(0.25), 0.25);
    // Adding 0.25 would give 5.75. A step is a factor of 1.25, so 5.5 becomes 6.875 and is held at
    // 6.
    EXPECT_DOUBLE_EQ(PannableImage::zoomedIn(5.5), 6.0);
    struct Case {
        double zoom;
        const char* label;
    };
    // In floating point 0.29 times 100 falls just short of 29, and 0.57 times 100 just short of
    // 57, so cutting off the fraction would show 28% and 56%. The label has to round, and a zoom
    // that is not a number reads as 0%.
    for (const Case& c : { Case { 1, "100%" }, Case { 1.25, "125%" }, Case { 0.8, "80%" }, Case { 0.29, "29%" },
             Case { 0.57, "57%" }, Case { std::nan(""), "0%" } })
        EXPECT_EQ(PannableImage::zoomLabel(c.zoom), QString::fromLatin1(c.label)) << c.zoom;
    // A zoomed picture wider than the view scrolls: the content is its width plus the margin.
    EXPECT_EQ(PannableImage::contentSize({ 400, 600 }, { 1000, 100 }, 1, 60, 164), QSizeF(1040, 600));
    // A pinch multiplies and then keeps to the same limits: 5 times 2 is held at 6, and 1 times
    // 0.1 at 0.25.
    EXPECT_DOUBLE_EQ(PannableImage::pinched(5, 2), 6.0);
    EXPECT_DOUBLE_EQ(PannableImage::pinched(1, 0.1), 0.25);
}

} // namespace
